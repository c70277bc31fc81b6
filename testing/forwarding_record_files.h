// A record file service for tests that passes every call to another
// service.  Tests derive from it and override only the calls they watch or
// change.  Gathered writes and read advice are left to the defaults of
// RecordFiles: a gathered write reaches this service's Write run by run, so
// that a service watching Write sees each of them, and no advice is passed
// on.  A service that wants them passed whole overrides them.
#ifndef KVR_TESTING_FORWARDING_RECORD_FILES_H_
#define KVR_TESTING_FORWARDING_RECORD_FILES_H_

#include "host/record_files.h"

namespace kvr::host {

class ForwardingRecordFiles : public RecordFiles {
 public:
  explicit ForwardingRecordFiles(RecordFiles& base) : base_(base) {}

  int Open(int unit, const char* name, int access, int reclen) override {
    return base_.Open(unit, name, access, reclen);
  }
  int Create(int unit, const char* name, int reclen) override {
    return base_.Create(unit, name, reclen);
  }
  int Close(int unit) override { return base_.Close(unit); }
  int Read(int unit, int rec0, int reclen, int nrec, void* buf) override {
    return base_.Read(unit, rec0, reclen, nrec, buf);
  }
  int Write(int unit, int rec0, int reclen, int nrec,
            const void* buf) override {
    return base_.Write(unit, rec0, reclen, nrec, buf);
  }
  int Extend(const void* fill, int unit, int last, int reclen,
             int count) override {
    return base_.Extend(fill, unit, last, reclen, count);
  }
  int Size(int unit, int reclen, long long* nrec) override {
    return base_.Size(unit, reclen, nrec);
  }
  int Lock(int unit, int kind) override { return base_.Lock(unit, kind); }
  bool HoldsWritingLock(int unit) override {
    return base_.HoldsWritingLock(unit);
  }
  long long ChangeToken(int unit) override { return base_.ChangeToken(unit); }
  long long SettledChangeToken(int unit, bool* settled) override {
    return base_.SettledChangeToken(unit, settled);
  }
  bool WriterElsewhere(int unit) override {
    return base_.WriterElsewhere(unit);
  }
  bool ReaderElsewhere(int unit) override {
    return base_.ReaderElsewhere(unit);
  }

 protected:
  RecordFiles& base() { return base_; }

 private:
  RecordFiles& base_;
};

}  // namespace kvr::host

#endif  // KVR_TESTING_FORWARDING_RECORD_FILES_H_
