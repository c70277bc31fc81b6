/*
 * Puts planned failures in front of another record file service: a call that takes part in the
 * plan first asks Planned, and a nonzero status goes straight back to the caller without the
 * service below being reached. FailNth sets the plan in arrays indexed by Op, and Planned counts
 * calls and compares them with it. Batched reads and gathered writes are judged item by item, then
 * what may pass goes down in one call.
 */
#include "testing/fault_record_files.h"

#include <cstddef>
#include <span>
#include <vector>

namespace kvr::host {

void FaultRecordFiles::FailNth(Op op, int nth, int status, bool sticky) {
  const int i = Index(op);
  // The target is an absolute call number: with 4 calls counted so far, nth 2 stores 6. Zero or a
  // negative nth cancels the plan.
  fail_at_[i] = nth > 0 ? calls_[i] + nth : 0;
  fail_status_[i] = status;
  sticky_[i] = sticky;
}

void FaultRecordFiles::Reset() {
  calls_.fill(0);
  fail_at_.fill(0);
  fail_status_.fill(0);
  sticky_.fill(false);
  reader_answer_ = -1;
  reader_probes_ = 0;
  many_reads_ = 0;
}

int FaultRecordFiles::Planned(Op op) {
  int status = 0;
  for (int i : {Index(op), Index(Op::kAny)}) {
    // Both counters must advance even when the first has already failed the call, so the loop
    // never stops early; a nonzero status planned for the call's own kind wins over that of kAny.
    const int n = ++calls_[i];
    if (fail_at_[i] != 0 && (n == fail_at_[i] || (sticky_[i] && n > fail_at_[i]))) {
      if (status == 0) status = fail_status_[i];
    }
  }
  return status;
}

int FaultRecordFiles::Open(int unit, const char* name, int access,
                           int reclen) {
  if (int s = Planned(Op::kOpen)) return s;
  return base().Open(unit, name, access, reclen);
}

int FaultRecordFiles::Create(int unit, const char* name, int reclen) {
  if (int s = Planned(Op::kCreate)) return s;
  return base().Create(unit, name, reclen);
}

int FaultRecordFiles::Close(int unit) {
  if (int s = Planned(Op::kClose)) return s;
  return base().Close(unit);
}

int FaultRecordFiles::Lock(int unit, int kind) {
  if (int s = Planned(Op::kLock)) return s;
  return base().Lock(unit, kind);
}

bool FaultRecordFiles::ReaderElsewhere(int unit) {
  ++reader_probes_;
  if (reader_answer_ >= 0) return reader_answer_ == 1;
  return base().ReaderElsewhere(unit);
}

int FaultRecordFiles::Read(int unit, int rec0, int reclen, int nrec,
                           void* buf) {
  if (int s = Planned(Op::kRead)) return s;
  return base().Read(unit, rec0, reclen, nrec, buf);
}

void FaultRecordFiles::ReadMany(int unit, int reclen,
                                std::span<RecordRead> reads) {
  ++many_reads_;
  std::vector<RecordRead> passed;
  std::vector<size_t> where;
  for (size_t i = 0; i < reads.size(); ++i) {
    reads[i].status = Planned(Op::kRead);
    if (reads[i].status != 0) continue;
    passed.push_back(reads[i]);
    where.push_back(i);
  }
  base().ReadMany(unit, reclen, passed);
  for (size_t k = 0; k < passed.size(); ++k) {
    // With the middle one of three reads failed, where is {0, 2}, so passed[1] reports to
    // reads[2].
    reads[where[k]].status = passed[k].status;
  }
}

int FaultRecordFiles::Write(int unit, int rec0, int reclen, int nrec,
                            const void* buf) {
  if (int s = Planned(Op::kWrite)) return s;
  return base().Write(unit, rec0, reclen, nrec, buf);
}

int FaultRecordFiles::WriteRuns(int unit, int rec0, int reclen,
                                std::span<const RecordRun> runs,
                                int* stored) {
  size_t before = 0;  // runs before the failing one
  int planned = 0;
  for (; before < runs.size(); ++before) {
    // Runs after the failing one are not counted, as a caller writing one by one would have
    // stopped there.
    planned = Planned(Op::kWrite);
    if (planned != 0) break;
  }
  *stored = 0;
  if (before > 0) {
    const int status =
        base().WriteRuns(unit, rec0, reclen, runs.first(before), stored);
    // A real failure among the earlier runs comes before the planned one.
    if (status != 0) return status;
  }
  return planned;
}

int FaultRecordFiles::Extend(const void* fill, int unit, int last, int reclen,
                             int count) {
  if (int s = Planned(Op::kExtend)) return s;
  return base().Extend(fill, unit, last, reclen, count);
}

}  // namespace kvr::host
