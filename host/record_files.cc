// The parts of the record file service that every system shares: the
// defaults of the optional calls, the service in use, and the calls as the
// library makes them.
#include <algorithm>
#include <climits>
#include <cstdint>

#include "host/record_files.h"

namespace kvr::host {

// Gives each optional call of a service a fallback built on its required calls or on a fixed
// answer, and sends every recfile_ function to one service. That service is looked up afresh at
// each call through g_current, where null stands for the system's own, chosen at compile time.
// Arguments and results pass through unchanged, so after a switch a unit number means whatever the
// newly installed service holds under it.
int RecordFiles::Advise(int, int) { return kRfOk; }

int RecordFiles::ReadAhead(int unit, int rec0, int reclen, int nrec,
                           void* buf, int) {
  return Read(unit, rec0, reclen, nrec, buf);
}

void RecordFiles::ReadMany(int unit, int reclen,
                           std::span<RecordRead> reads) {
  for (RecordRead& r : reads) {
    // A failed read does not end the loop. The POSIX service falls back to this loop when it
    // cannot reserve its work list, and the virtual Read then lands in its own.
    r.status = Read(unit, r.rec0, reclen, r.nrec, r.buf);
  }
}

int RecordFiles::Lock(int, int) { return kRfOk; }

bool RecordFiles::HoldsWritingLock(int) { return false; }

long long RecordFiles::ChangeToken(int) { return 0; }

long long RecordFiles::SettledChangeToken(int unit, bool* settled) {
  *settled = false;
  // A service that overrides only ChangeToken still gets its token returned here, but marked
  // unsettled.
  return ChangeToken(unit);
}

bool RecordFiles::WriterElsewhere(int) { return true; }

bool RecordFiles::ReaderElsewhere(int) { return false; }

int RecordFiles::WriteRuns(int unit, int rec0, int reclen,
                           std::span<const RecordRun> runs, int* stored) {
  *stored = 0;
  int64_t at = rec0;
  for (const RecordRun& run : runs) {
    // The position is kept in 64 bits and tested before it is narrowed for Write, so a long series
    // of runs cannot wrap to a negative record.
    if (at > INT_MAX) return kRfBadRequest;
    const int status =
        Write(unit, static_cast<int>(at), reclen, run.nrec, run.buf);
    // stored keeps the total of the runs before this one. With rec0 10 and runs of 3, 2 and 4
    // records, a failure of the third leaves 13 + 2 - 10 = 5.
    if (status != kRfOk) return status;
    *stored = static_cast<int>(std::min<int64_t>(at + run.nrec - rec0,
                                                 INT_MAX));
    at += run.nrec;
  }
  return kRfOk;
}

namespace {

// Not owned: nothing here deletes it, so an installed service must outlive its use.
RecordFiles* g_current = nullptr;

}  // namespace

#ifdef _WIN32
RecordFiles& SystemRecordFiles() { return WindowsRecordFiles(); }

void CloseAllSystemFiles() { CloseAllWindowsFiles(); }
#else
RecordFiles& SystemRecordFiles() { return PosixRecordFiles(); }

void CloseAllSystemFiles() { CloseAllPosixFiles(); }
#endif

RecordFiles& CurrentRecordFiles() {
  return g_current != nullptr ? *g_current : SystemRecordFiles();
}

RecordFiles* SetRecordFiles(RecordFiles* service) {
  // Taken before the assignment, and never null: with none installed it is the system service.
  // Files open in the old service stay open.
  RecordFiles* before = &CurrentRecordFiles();
  g_current = service;
  return before;
}

}  // namespace kvr::host

using kvr::host::CurrentRecordFiles;

int recfile_open(int unit, const char* name, int access, int reclen) {
  return CurrentRecordFiles().Open(unit, name, access, reclen);
}

int recfile_create(int unit, const char* name, int reclen) {
  return CurrentRecordFiles().Create(unit, name, reclen);
}

int recfile_close(int unit) { return CurrentRecordFiles().Close(unit); }

int recfile_read(int unit, int rec0, int reclen, int nrec, void* buf) {
  return CurrentRecordFiles().Read(unit, rec0, reclen, nrec, buf);
}

int recfile_read_ahead(int unit, int rec0, int reclen, int nrec, void* buf,
                       int ahead) {
  return CurrentRecordFiles().ReadAhead(unit, rec0, reclen, nrec, buf, ahead);
}

void recfile_read_many(int unit, int reclen,
                       std::span<kvr::host::RecordRead> reads) {
  CurrentRecordFiles().ReadMany(unit, reclen, reads);
}

// The POSIX service takes the writing lock at the first write, so kRfLocked can come back without
// any recfile_lock call.
int recfile_write(int unit, int rec0, int reclen, int nrec, const void* buf) {
  return CurrentRecordFiles().Write(unit, rec0, reclen, nrec, buf);
}

int recfile_write_runs(int unit, int rec0, int reclen,
                       std::span<const kvr::host::RecordRun> runs,
                       int* stored) {
  return CurrentRecordFiles().WriteRuns(unit, rec0, reclen, runs, stored);
}

// The POSIX service takes a null fill as a record of zeros.
int recfile_extend(const void* fill, int unit, int last, int reclen,
                   int count) {
  return CurrentRecordFiles().Extend(fill, unit, last, reclen, count);
}

int recfile_advise(int unit, int advice) {
  return CurrentRecordFiles().Advise(unit, advice);
}

int recfile_size(int unit, int reclen, long long* nrec) {
  return CurrentRecordFiles().Size(unit, reclen, nrec);
}

int recfile_lock(int unit, int kind) {
  return CurrentRecordFiles().Lock(unit, kind);
}

bool recfile_holds_writing_lock(int unit) {
  return CurrentRecordFiles().HoldsWritingLock(unit);
}

long long recfile_change_token(int unit) {
  return CurrentRecordFiles().ChangeToken(unit);
}

long long recfile_settled_change_token(int unit, bool* settled) {
  return CurrentRecordFiles().SettledChangeToken(unit, settled);
}

// For a unit that is not open the POSIX service answers true here, but false in
// recfile_reader_elsewhere.
bool recfile_writer_elsewhere(int unit) {
  return CurrentRecordFiles().WriterElsewhere(unit);
}

bool recfile_reader_elsewhere(int unit) {
  return CurrentRecordFiles().ReaderElsewhere(unit);
}
