// A record file service for tests: it passes every call to another service
// and can be told to fail chosen calls with a chosen status, without doing
// them.  It also counts the calls of each kind, so that a test can tell how
// many reads an operation made.
#ifndef KVR_TESTING_FAULT_RECORD_FILES_H_
#define KVR_TESTING_FAULT_RECORD_FILES_H_

#include <array>
#include <span>
#include <vector>

#include "host/record_files.h"
#include "testing/forwarding_record_files.h"

namespace kvr::host {

class FaultRecordFiles final : public ForwardingRecordFiles {
 public:
  enum class Op { kOpen, kCreate, kClose, kRead, kWrite, kExtend, kLock, kAny };

  explicit FaultRecordFiles(RecordFiles& base)
      : ForwardingRecordFiles(base) {}

  // The nth call of op from now on (1 = the next one; kAny counts calls of
  // every kind) fails with status.  Later calls go through again unless
  // sticky, in which case every call of op from the nth on fails.
  void FailNth(Op op, int nth, int status, bool sticky = false);
  // Forgets every planned failure and clears the counters.
  void Reset();
  // Calls of op since construction or Reset (failed ones included).
  int Calls(Op op) const { return calls_[Index(op)]; }
  // ReaderElsewhere answers readers from now on instead of asking the
  // service below, as if another open held (or no open held) the reading
  // lock; Reset asks the service below again.  The probes are counted
  // apart from the calls of kAny.
  void AnswerReaderElsewhere(bool readers) { reader_answer_ = readers ? 1 : 0; }
  int ReaderProbes() const { return reader_probes_; }

  int Open(int unit, const char* name, int access, int reclen) override;
  int Create(int unit, const char* name, int reclen) override;
  int Close(int unit) override;
  int Read(int unit, int rec0, int reclen, int nrec, void* buf) override;
  int Write(int unit, int rec0, int reclen, int nrec,
            const void* buf) override;
  // Each read counts as one Read, in the order given, and fails as a
  // planned Read would; the others are passed on together, as one call of
  // the service below.  ManyReads counts these calls.
  void ReadMany(int unit, int reclen, std::span<RecordRead> reads) override;
  int ManyReads() const { return many_reads_; }
  // Each run counts as one write, as if the runs were written one by one;
  // the runs before a failing one are passed on as one gathered write, so
  // that the file holds what the writes before the failing one stored.
  int WriteRuns(int unit, int rec0, int reclen,
                std::span<const RecordRun> runs, int* stored) override;
  int Extend(const void* fill, int unit, int last, int reclen,
             int count) override;
  int Advise(int unit, int advice) override {
    return base().Advise(unit, advice);
  }
  int Lock(int unit, int kind) override;
  bool ReaderElsewhere(int unit) override;

 private:
  static constexpr int kOps = 8;
  static int Index(Op op) { return static_cast<int>(op); }
  // Counts a call of op; returns the status it must fail with, or 0.
  int Planned(Op op);

  std::array<int, kOps> calls_{};
  std::array<int, kOps> fail_at_{};   // call number that fails; 0 none
  std::array<int, kOps> fail_status_{};
  std::array<bool, kOps> sticky_{};
  int reader_answer_ = -1;  // -1: ask the service below
  int reader_probes_ = 0;
  int many_reads_ = 0;
};

// Installs a service for the lifetime of the object.
class ScopedRecordFiles {
 public:
  explicit ScopedRecordFiles(RecordFiles& service)
      : before_(SetRecordFiles(&service)) {}
  ~ScopedRecordFiles() { SetRecordFiles(before_); }
  ScopedRecordFiles(const ScopedRecordFiles&) = delete;
  ScopedRecordFiles& operator=(const ScopedRecordFiles&) = delete;

 private:
  RecordFiles* before_;
};

}  // namespace kvr::host

#endif  // KVR_TESTING_FAULT_RECORD_FILES_H_
