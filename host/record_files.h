// The record file service: files of numbered fixed-length records, addressed
// by the unit number under which they were opened.  The library reaches files
// only through it.  The default service stores a file as its records and
// nothing else (record r, of reclen words, at byte offset 4 * reclen * r), so
// that files move between machines as plain files.  Every write is in the
// file (the operating system's page cache) when the call returns.  Tests
// install another service (testing/fault_record_files.h) to make chosen calls
// fail.
#ifndef KVR_HOST_RECORD_FILES_H_
#define KVR_HOST_RECORD_FILES_H_

#include <span>

#include "kvrlib.h"  // enum kvr_service_status

namespace kvr::host {

// Results of the service, under the public header's names (enum
// kvr_service_status).  The library interprets only kRfOk and, when
// opening, kRfNoSuchFile; every other value is passed to the caller.
enum RecordFileStatus : int {
  kRfOk = KVR_RF_OK,
  kRfNoSuchFile = KVR_RF_NO_SUCH_FILE,
  kRfUnitInUse = KVR_RF_UNIT_IN_USE,
  kRfUnitNotOpen = KVR_RF_UNIT_NOT_OPEN,
  kRfIoError = KVR_RF_IO_ERROR,
  kRfReadOnly = KVR_RF_READ_ONLY,
  kRfPastEnd = KVR_RF_PAST_END,
  kRfExists = KVR_RF_EXISTS,
  kRfBadRequest = KVR_RF_BAD_REQUEST,
  kRfNoAccess = KVR_RF_NO_ACCESS,
  kRfOutOfMemory = KVR_RF_OUT_OF_MEMORY,
  kRfLocked = KVR_RF_LOCKED,
};

// Kinds of the advisory lock of an open file.  Any number of readers and
// one writer may hold a file at once: the two kinds never conflict with
// each other, only two writers do.
enum RecordFileLock : int {
  kLockReading = 1,
  kLockWriting = 2,
};

// Access codes of Open.
enum RecordFileAccess : int {
  // Read-write where the file allows it, else read-only (writes then fail
  // with kRfReadOnly).
  kAccessReadWriteOrRead = 1,
  // Read-write; refused with kRfNoAccess when the file cannot be written.
  kAccessReadWrite = 5,
};

// How a file is about to be read (RecordFiles::Advise).
enum RecordFileAdvice : int {
  // A few small pieces far apart, then the file is closed, as a listing of
  // many files reads each: every read is a system call of its own, for a
  // copy out of a mapping would fault in (and map, and unmap at the close)
  // far more of the file than is read.
  kAdviseScatteredReads = 1,
};

// One run of a gathered write: nrec records of the write's record length,
// held one after another in buf.
struct RecordRun {
  const void* buf;
  int nrec;
};

// One read of ReadMany: nrec records from record rec0 (0-based) into buf,
// and the status that a Read of them gives.
struct RecordRead {
  int rec0;
  int nrec;
  void* buf;
  int status;
};

class RecordFiles {
 public:
  virtual ~RecordFiles() = default;
  // 0: open under unit; kRfNoSuchFile exactly when the file does not exist.
  virtual int Open(int unit, const char* name, int access, int reclen) = 0;
  // Creates a new file and opens it read-write under unit; never truncates
  // an existing file (kRfExists).
  virtual int Create(int unit, const char* name, int reclen) = 0;
  virtual int Close(int unit) = 0;
  // Moves nrec records of reclen words from record rec0 (0-based) on,
  // straight between buf and the file, bytes as stored.
  virtual int Read(int unit, int rec0, int reclen, int nrec, void* buf) = 0;
  virtual int Write(int unit, int rec0, int reclen, int nrec,
                    const void* buf) = 0;
  // Reads as Read does, and may keep up to ahead records that follow (as
  // many as the file holds) for the Reads of unit that come next, so that
  // a header and the data after it cost one transfer.  Kept records serve
  // Reads that lie wholly among them, each record at most once and in
  // ascending order; the first Read that they cannot serve, any write or
  // extension through the service (of any unit), a close, and every
  // ChangeToken or WriterElsewhere of the unit drop them.  A change made
  // by another open of the file is therefore seen by the next read that
  // follows a consistency check, as without them.  This default keeps
  // nothing: Read.
  virtual int ReadAhead(int unit, int rec0, int reclen, int nrec, void* buf,
                        int ahead);
  // Makes every read of reads as a Read of it would, each with its own
  // status and bytes, in whatever order and with as few transfers as the
  // service can: reads of nearby records (a listing's header pairs) may
  // be moved together, with the records between them read and thrown
  // away.  A read that fails leaves its buffer undefined, as Read does.
  // Held records (ReadAhead) serve none of them and are dropped.  This
  // default makes the Reads in the order given.
  virtual void ReadMany(int unit, int reclen, std::span<RecordRead> reads);
  // Writes the runs one after another from record rec0 on, with the
  // result of one Write per run in turn: the first run that fails ends the
  // call with its status.  stored receives the number of leading records
  // known to be in the file (all of them on success), so that a caller can
  // tell which run failed.  This default makes the Writes; a service may
  // move the runs in one transfer instead.
  virtual int WriteRuns(int unit, int rec0, int reclen,
                        std::span<const RecordRun> runs, int* stored);
  // Makes records last to last + count - 1 exist, holding the fill record.
  virtual int Extend(const void* fill, int unit, int last, int reclen,
                     int count) = 0;
  // Tells the service how the file of unit will be read (RecordFileAdvice),
  // before its first read.  Advice changes what reads cost, never their
  // results.  This default takes none: kRfOk.
  virtual int Advise(int unit, int advice);
  // The number of whole records of reclen words that the file holds.
  virtual int Size(int unit, int reclen, long long* nrec) = 0;
  // Takes the advisory lock of kind (RecordFileLock) on the file of unit,
  // without waiting: kRfLocked when another writer holds the file.  A lock
  // lasts until the file is closed, or the process ends.  A file that
  // cannot be written needs no writing lock, and a file system without
  // locks locks nothing; both give kRfOk.  This default locks nothing.
  virtual int Lock(int unit, int kind);
  // True when the file of unit is held under its writing lock (or needs
  // none, on a file system without locks), so that no other open of the
  // file can change it.  This default knows of no lock: false.
  virtual bool HoldsWritingLock(int unit);
  // A token that changes whenever the file of unit is written by anyone
  // (for the POSIX service: its size and its change and modification
  // times), or 0 when the service cannot tell.  This default: 0.
  virtual long long ChangeToken(int unit);
  // ChangeToken, and in settled whether every change made to the file from
  // now on, by anyone, will change the token: true when the file's times
  // lie so far behind the clock that a later write cannot stamp the same
  // ones again (a write within the clock's tick of the last one, or within
  // the file system's granularity, may leave them as they are).  This
  // default: ChangeToken, never settled.
  virtual long long SettledChangeToken(int unit, bool* settled);
  // True when another open of the file (in this process or another) may be
  // writing it now: it holds the writing lock, or the file system keeps no
  // locks and so cannot tell.  This default cannot tell: true.
  virtual bool WriterElsewhere(int unit);
  // True when another open of the file of unit (in this process or
  // another) holds the reading lock: a reader that may have found a record
  // and not read it yet.  One system call for the POSIX service; false on
  // a file system that keeps no locks, which cannot tell.  This default
  // knows of no lock: false.
  virtual bool ReaderElsewhere(int unit);
};

#ifdef _WIN32
// The Windows service: files opened by their UTF-8 names as wide names,
// shared with other opens for reading and writing, read and written with
// ReadFile and WriteFile at explicit offsets; never mapped.
RecordFiles& WindowsRecordFiles();

// Closes every file that the Windows service holds open.
void CloseAllWindowsFiles();
#else
// The POSIX service: pwrite and pwritev on file descriptors, and stores into
// a shared mapping for writes of up to four blocks well inside the file;
// reads are copied from the mapping where the file is known to hold the
// bytes, and made with pread elsewhere.
RecordFiles& PosixRecordFiles();

// Closes every file that the POSIX service holds open (for tests, which
// reuse unit numbers within one process).
void CloseAllPosixFiles();
#endif

// The machine's own service: the POSIX service, or the Windows one.
RecordFiles& SystemRecordFiles();

// Closes every file that the machine's own service holds open.
void CloseAllSystemFiles();

// The service the library uses now.
RecordFiles& CurrentRecordFiles();

// Installs service (null: the machine's own service) and returns the one
// before.
RecordFiles* SetRecordFiles(RecordFiles* service);

}  // namespace kvr::host

// The service's operations as the library calls them.
int recfile_open(int unit, const char* name, int access, int reclen);
// A new file of reclen-word records, open read-write under unit.
int recfile_create(int unit, const char* name, int reclen);
int recfile_close(int unit);
int recfile_read(int unit, int rec0, int reclen, int nrec, void* buf);
// RecordFiles::ReadAhead.
int recfile_read_ahead(int unit, int rec0, int reclen, int nrec, void* buf,
                       int ahead);
// RecordFiles::ReadMany.
void recfile_read_many(int unit, int reclen,
                       std::span<kvr::host::RecordRead> reads);
int recfile_write(int unit, int rec0, int reclen, int nrec, const void* buf);
// The runs as consecutive records from rec0 on (RecordFiles::WriteRuns).
int recfile_write_runs(int unit, int rec0, int reclen,
                       std::span<const kvr::host::RecordRun> runs,
                       int* stored);
int recfile_extend(const void* fill, int unit, int last, int reclen,
                   int count);
// RecordFiles::Advise.
int recfile_advise(int unit, int advice);
// The number of whole records of reclen words in the file of unit.
int recfile_size(int unit, int reclen, long long* nrec);
// The advisory lock of kind on the file of unit (RecordFiles::Lock).
int recfile_lock(int unit, int kind);
// RecordFiles::HoldsWritingLock.
bool recfile_holds_writing_lock(int unit);
// RecordFiles::ChangeToken.
long long recfile_change_token(int unit);
// RecordFiles::SettledChangeToken.
long long recfile_settled_change_token(int unit, bool* settled);
// RecordFiles::WriterElsewhere.
bool recfile_writer_elsewhere(int unit);
// RecordFiles::ReaderElsewhere.
bool recfile_reader_elsewhere(int unit);

#endif  // KVR_HOST_RECORD_FILES_H_
