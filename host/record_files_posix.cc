// POSIX record file service: a file is its records back to back.
//
// Writes go to the file with pwrite and pwritev, so that every change is in
// the page cache when the call returns; small writes of blocks well inside
// the file (the header and directory blocks of an add) are stores into a
// shared writable mapping instead, which are in the same page cache at once
// and spare the system call.  Reads of bytes that the file is known to hold
// are copied from a shared mapping of the file,
// which sees every write made to the file at once and spares a system call
// per read; other reads, and every read when a mapping cannot be had, use
// pread.  The size known to the service is what the file held when it was
// opened, grown by the service's own writes and extensions, and never more
// than the file holds unless another process shrinks the file while it is
// open.  A copy that then touches the lost bytes faults; the fault is caught
// (host/guarded_copy.h), the size is taken again from the file, the mapping
// is dropped, and the read goes on with pread, which reports the end of the
// file.
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <vector>

#include "host/guarded_copy.h"
#include "host/record_files.h"
#include "host/record_spans.h"

namespace kvr::host {

namespace {

// The least a mapping covers, so that a growing file is mapped again only
// now and then.
constexpr int64_t kMinMapBytes = int64_t{1} << 20;
#ifndef IOV_MAX
#define IOV_MAX 16
#endif
// Runs of a gathered write described on the stack; more take a vector.
// Either way a pwritev moves up to IOV_MAX of them.
constexpr size_t kMaxGatheredRuns = 8;
// The fewest bytes read with pread before a file is mapped for reading.
constexpr int64_t kLeastBytesBeforeMapping = int64_t{64} << 10;
// How far a file's times must lie behind the clock for its change token
// to be settled (SettledChangeToken): above the coarsest granularity of
// times that a file system keeps (two seconds), and the clock's tick.
constexpr int64_t kSettledSeconds = 3;
// The bytes copied out of a mapping after which its pages are let go.
constexpr int64_t kLetGoBytes = int64_t{64} << 20;
// The most bytes that a read ahead keeps.
constexpr int64_t kMaxAheadBytes = int64_t{256} << 10;
// The widest stretch between two reads of a ReadMany that one transfer
// reads through and throws away: copying it costs less than a system call.
constexpr int64_t kMaxGapBytes = 4096;
// The most bytes that one transfer of a ReadMany moves.
constexpr int64_t kMaxRunBytes = int64_t{16} << 20;
// The most bytes that a write stores through the mapping instead of with a
// system call: the header and directory blocks that every add changes, and
// the first three blocks together.
constexpr int64_t kMaxStoreBytes = 2048;

struct OpenFile {
  int unit;
  int fd;
  bool writable;
  int64_t size = 0;         // bytes the file is known to hold
  char* map = nullptr;      // the file's first map_len bytes, or null
  int64_t map_len = 0;
  bool map_failed = false;  // no mapping could be had: pread only
  bool map_writable = false;
  bool stored = false;      // written through the mapping since the last
                            // stamp of the file's modification time
  bool scattered = false;   // advised kAdviseScatteredReads: no mapping
  int locks = 0;            // RecordFileLock kinds held (or not needed)
  int64_t pread_bytes = 0;  // bytes read with pread while not mapped
  bool records_read = false;  // read ahead: records, not only a directory
  int64_t copied = 0;       // bytes copied out of the mapping since its
                            // pages were last let go
  // Records read ahead (ReadAhead): held_len bytes from byte held_off, of
  // which those from held_next on may still serve a read.
  std::vector<char> held = {};
  int64_t held_off = 0;
  int64_t held_len = 0;
  int64_t held_next = 0;
};

// The bytes whose locks stand for the two kinds, far past the data of any
// file, so that they never meet a lock that a program takes on the data.
constexpr off_t kReadingLockByte = off_t{1} << 62;
constexpr off_t kWritingLockByte = kReadingLockByte + 1;

class PosixFiles final : public RecordFiles {
 public:
  int Open(int unit, const char* name, int access, int reclen) override {
    if (name == nullptr || reclen <= 0) return kRfBadRequest;
    if (Find(unit) != nullptr) return kRfUnitInUse;
    struct stat st;
    if (stat(name, &st) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) return kRfNoSuchFile;
      return kRfNoAccess;
    }
    if (!S_ISREG(st.st_mode)) return kRfNoAccess;
    int fd = OpenFd(name, O_RDWR);
    bool writable = true;
    if (fd < 0) {
      if (access == kAccessReadWrite || (errno != EACCES && errno != EROFS &&
                                         errno != EPERM)) {
        return errno == ENOENT ? kRfNoSuchFile : kRfNoAccess;
      }
      fd = OpenFd(name, O_RDONLY);
      writable = false;
      if (fd < 0) return errno == ENOENT ? kRfNoSuchFile : kRfNoAccess;
    }
    struct stat now;
    const int64_t size = fstat(fd, &now) == 0 ? now.st_size : 0;
    return Remember(unit, fd, writable, size);
  }

  int Create(int unit, const char* name, int reclen) override {
    if (name == nullptr || reclen <= 0) return kRfBadRequest;
    if (Find(unit) != nullptr) return kRfUnitInUse;
    int fd;
    do {
      fd = ::open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno == EEXIST ? kRfExists : kRfNoAccess;
    return Remember(unit, fd, true, 0);
  }

  int Close(int unit) override {
    for (auto it = files_.begin(); it != files_.end(); ++it) {
      if (it->unit == unit) {
        StampIfStored(*it);
        Unmap(*it);
        int rc = ::close(it->fd);
        files_.erase(it);
        return rc == 0 || errno == EINTR ? kRfOk : kRfIoError;
      }
    }
    return kRfUnitNotOpen;
  }

  int Read(int unit, int rec0, int reclen, int nrec, void* buf) override {
    OpenFile* f = Find(unit);
    if (f == nullptr) return kRfUnitNotOpen;
    int64_t off, len;
    if (!RecordSpan(rec0, reclen, nrec, &off, &len)) return kRfBadRequest;
    if (ServeHeld(*f, buf, len, off) || CopyFromMapping(*f, buf, len, off)) {
      return kRfOk;
    }
    return ReadAll(*f, buf, len, off);
  }

  int ReadAhead(int unit, int rec0, int reclen, int nrec, void* buf,
                int ahead) override {
    OpenFile* f = Find(unit);
    if (f == nullptr) return kRfUnitNotOpen;
    int64_t off, len;
    if (!RecordSpan(rec0, reclen, nrec, &off, &len)) return kRfBadRequest;
    f->records_read = true;
    if (ServeHeld(*f, buf, len, off) || CopyFromMapping(*f, buf, len, off)) {
      return kRfOk;
    }
    // What follows is read ahead only as far as the file is known to reach.
    const int64_t rec_bytes = int64_t{reclen} * 4;
    const int64_t room = std::min(f->size - (off + len), kMaxAheadBytes);
    const int64_t extra =
        len > 0 && ahead > 0 && room >= rec_bytes
            ? std::min<int64_t>(ahead, room / rec_bytes) * rec_bytes
            : 0;
    if (extra == 0) return ReadAll(*f, buf, len, off);
    try {
      f->held.resize(static_cast<size_t>(len + extra));
    } catch (const std::bad_alloc&) {
      return ReadAll(*f, buf, len, off);
    }
    int64_t got = 0;
    const int st = ReadSome(*f, f->held.data(), len, len + extra, off, &got);
    if (st != kRfOk) return st;
    std::memcpy(buf, f->held.data(), static_cast<size_t>(len));
    // The records asked for are held too: a caller that reads a header
    // block and then the record it describes reads the header again.
    f->held_off = off;
    f->held_len = got / rec_bytes * rec_bytes;
    f->held_next = off;
    return kRfOk;
  }

  void ReadMany(int unit, int reclen, std::span<RecordRead> reads) override {
    OpenFile* f = Find(unit);
    if (f == nullptr) {
      for (RecordRead& r : reads) r.status = kRfUnitNotOpen;
      return;
    }
    DropHeld(*f);
    std::vector<Piece> left;
    try {
      left.reserve(reads.size());
    } catch (const std::bad_alloc&) {
      RecordFiles::ReadMany(unit, reclen, reads);
      return;
    }
    for (size_t i = 0; i < reads.size(); ++i) {
      RecordRead& r = reads[i];
      int64_t off, len;
      if (!RecordSpan(r.rec0, reclen, r.nrec, &off, &len)) {
        r.status = kRfBadRequest;
      } else if (len == 0 || CopyFromMapping(*f, r.buf, len, off)) {
        r.status = kRfOk;
      } else {
        left.push_back(Piece{off, len, i});
      }
    }
    std::stable_sort(left.begin(), left.end(),
                     [](const Piece& a, const Piece& b) { return a.off < b.off; });
    ReadPieces(*f, reads, left);
  }

 private:
  // A read of ReadMany left to pread: len bytes at off, for reads[index].
  struct Piece {
    int64_t off;
    int64_t len;
    size_t index;
  };

  // Reads the pieces (by ascending offset) in runs, each one preadv of
  // pieces no more than kMaxGapBytes apart, the bytes between them read
  // into a scratch block that is thrown away.  A piece that its run did
  // not read whole (the end of the file, a failure) is read again alone,
  // which gives it the status a Read gives.
  static void ReadPieces(OpenFile& f, std::span<RecordRead> reads,
                         std::span<const Piece> pieces) {
    char gap[kMaxGapBytes];  // written by the reads, never read
    std::vector<iovec> iov;
    try {
      iov.reserve(std::min<size_t>(2 * pieces.size(), IOV_MAX));
    } catch (const std::bad_alloc&) {
      for (const Piece& p : pieces) {
        reads[p.index].status = ReadAll(f, reads[p.index].buf, p.len, p.off);
      }
      return;
    }
    size_t i = 0;
    while (i < pieces.size()) {
      const int64_t start = pieces[i].off;
      int64_t end = start;
      size_t j = i;
      iov.clear();
      for (; j < pieces.size(); ++j) {
        const Piece& p = pieces[j];
        const int64_t g = p.off - end;
        if (j > i && (g < 0 || g > kMaxGapBytes || iov.size() + 2 > IOV_MAX ||
                      p.off + p.len - start > kMaxRunBytes)) {
          break;
        }
        if (g > 0) iov.push_back(iovec{gap, static_cast<size_t>(g)});
        iov.push_back(iovec{reads[p.index].buf, static_cast<size_t>(p.len)});
        end = p.off + p.len;
      }
      const int64_t got = ReadGathered(f, iov, start);
      for (size_t k = i; k < j; ++k) {
        const Piece& p = pieces[k];
        RecordRead& r = reads[p.index];
        if (p.off + p.len <= start + got) {
          r.status = kRfOk;
          if (f.map == nullptr) f.pread_bytes += p.len;
        } else {
          r.status = ReadAll(f, r.buf, p.len, p.off);
        }
      }
      i = j;
    }
  }

  // Reads the pieces of iov one after another from byte off on with
  // preadv, retried on short transfers and EINTR, until they are full, the
  // file ends or a read fails; returns the bytes read.  The pieces are
  // stepped through as they are filled.
  static int64_t ReadGathered(OpenFile& f, std::vector<iovec>& iov,
                              int64_t off) {
    int64_t done = 0;
    size_t i = 0;
    while (i < iov.size()) {
      const int count =
          static_cast<int>(std::min<size_t>(iov.size() - i, IOV_MAX));
      // A lone piece is read with pread, which costs a little less.
      const ssize_t n =
          count == 1
              ? ::pread(f.fd, iov[i].iov_base, iov[i].iov_len, off + done)
              : ::preadv(f.fd, iov.data() + i, count, off + done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += n;
      for (size_t left = static_cast<size_t>(n); i < iov.size() && left > 0;) {
        const size_t step = std::min(left, iov[i].iov_len);
        iov[i].iov_base = static_cast<char*>(iov[i].iov_base) + step;
        iov[i].iov_len -= step;
        left -= step;
        if (iov[i].iov_len == 0) ++i;
      }
      while (i < iov.size() && iov[i].iov_len == 0) ++i;
    }
    return done;
  }

  // Serves len bytes at off from the records read ahead when they lie
  // wholly among those that may still serve, and drops the held records
  // otherwise: a read elsewhere means that the caller has moved on.
  static bool ServeHeld(OpenFile& f, void* buf, int64_t len, int64_t off) {
    if (f.held_len == 0 || len <= 0) return false;
    if (off >= f.held_next && off + len <= f.held_off + f.held_len) {
      std::memcpy(buf, f.held.data() + (off - f.held_off),
                  static_cast<size_t>(len));
      f.held_next = off + len;
      return true;
    }
    DropHeld(f);
    return false;
  }

  static void DropHeld(OpenFile& f) {
    f.held_len = 0;
    f.held_next = 0;
  }

  // Held records are dropped whenever the file may change under them.
  // Dropping every file's, and not only the written unit's, covers the
  // same file open under two units.
  void DropAllHeld() {
    for (OpenFile& f : files_) DropHeld(f);
  }

  // Reads len bytes at off with pread, retried on short transfers and
  // EINTR.
  static int ReadAll(OpenFile& f, void* buf, int64_t len, int64_t off) {
    int64_t got = 0;
    return ReadSome(f, buf, len, len, off, &got);
  }

  // Reads up to most bytes at off into buf with pread, of which the first
  // least must be read; got receives the bytes read.  The end of the file
  // or a failure after least bytes ends the read without an error.
  static int ReadSome(OpenFile& f, void* buf, int64_t least, int64_t most,
                      int64_t off, int64_t* got) {
    const bool counted = f.map == nullptr;
    char* p = static_cast<char*>(buf);
    int64_t done = 0;
    while (done < most) {
      const ssize_t n =
          ::pread(f.fd, p + done, static_cast<size_t>(most - done), off + done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (done >= least) break;
        return n < 0 ? kRfIoError : kRfPastEnd;
      }
      done += n;
    }
    if (counted) f.pread_bytes += done;
    *got = done;
    return kRfOk;
  }

  // Copies len bytes at off out of the mapping where that is both safe and
  // worth it; false when the read is left to pread.
  static bool CopyFromMapping(OpenFile& f, void* buf, int64_t len,
                              int64_t off) {
    // A page wholly past the end of a shortened file faults, but the bytes
    // past the end of the page where the file now ends read as zeros.  So
    // the copy counts only when the page after its last byte is still there
    // too; reads in the file's last known page use pread.
    const int64_t next_page = NextPage(off, len);
    // Records read with their values cost less copied out of a mapping,
    // with no system call a record, than read: the mapping is made at the
    // first of them.  An open that reads a few blocks of its directory and
    // closes again (a listing) costs less with pread than with a mapping,
    // which is made, faulted in a window at a time and torn down again; it
    // is made for such reads once the reads made with pread have moved as
    // many bytes as the file holds.
    const bool worth_mapping =
        f.map != nullptr || f.records_read ||
        f.pread_bytes >= std::max(f.size, kLeastBytesBeforeMapping);
    if (len > 0 && worth_mapping && next_page < f.size &&
        Mapped(f, next_page + 1)) {
      if (GuardedCopy(buf, f.map + off, static_cast<size_t>(len),
                      f.map + next_page)) {
        LetPagesGo(f, len);
        return true;
      }
      Shrunk(f);
    }
    return false;
  }

  // The pages that copies touch stay mapped, and count as the process's
  // memory, until the mapping is torn down.  After every kLetGoBytes
  // copied they are let go (they stay in the page cache, and come back at
  // the next touch), so that a pass over a large file holds a bounded part
  // of it.  Lookups far apart are not bounded so: letting go of what they
  // touched would make them fault again and again.
  static void LetPagesGo(OpenFile& f, int64_t len) {
    f.copied += len;
    if (f.copied < kLetGoBytes) return;
    f.copied = 0;
    ::madvise(f.map, static_cast<size_t>(f.map_len), MADV_DONTNEED);
  }

 public:
  int Write(int unit, int rec0, int reclen, int nrec,
            const void* buf) override {
    DropAllHeld();
    OpenFile* f = Find(unit);
    if (f == nullptr) return kRfUnitNotOpen;
    if (!f->writable) return kRfReadOnly;
    if (int st = TakeLock(*f, kLockWriting); st != kRfOk) return st;
    int64_t off, len;
    if (!RecordSpan(rec0, reclen, nrec, &off, &len)) return kRfBadRequest;
    if (StoreInPlace(*f, buf, len, off)) return kRfOk;
    return WriteAll(*f, buf, len, off);
  }

  int WriteRuns(int unit, int rec0, int reclen,
                std::span<const RecordRun> runs, int* stored) override {
    *stored = 0;
    DropAllHeld();
    OpenFile* f = Find(unit);
    if (f == nullptr) return kRfUnitNotOpen;
    if (!f->writable) return kRfReadOnly;
    if (int st = TakeLock(*f, kLockWriting); st != kRfOk) return st;
    std::vector<iovec> many;
    if (runs.size() > kMaxGatheredRuns) {
      try {
        many.resize(runs.size());
      } catch (const std::bad_alloc&) {
        return RecordFiles::WriteRuns(unit, rec0, reclen, runs, stored);
      }
    }
    int64_t records = 0;
    for (const RecordRun& run : runs) {
      if (run.nrec < 0) return kRfBadRequest;
      records += run.nrec;
    }
    int64_t off, len;
    if (records > INT_MAX ||
        !RecordSpan(rec0, reclen, static_cast<int>(records), &off, &len)) {
      return kRfBadRequest;
    }
    const int64_t rec_bytes = int64_t{reclen} * 4;
    // Runs that may be stored are joined first; runs past the file's end
    // (every new record) go straight to pwritev.
    if (Storable(*f, len, off)) {
      char joined[kMaxStoreBytes];
      char* p = joined;
      for (const RecordRun& run : runs) {
        const size_t bytes = static_cast<size_t>(rec_bytes * run.nrec);
        if (bytes != 0) std::memcpy(p, run.buf, bytes);
        p += bytes;
      }
      if (StoreInPlace(*f, joined, len, off)) {
        *stored = static_cast<int>(records);
        return kRfOk;
      }
    }
    iovec few[kMaxGatheredRuns];
    iovec* iov = many.empty() ? few : many.data();
    size_t n = 0;
    for (const RecordRun& run : runs) {
      if (run.nrec == 0) continue;
      iov[n].iov_base = const_cast<void*>(run.buf);
      iov[n].iov_len = static_cast<size_t>(rec_bytes * run.nrec);
      ++n;
    }
    int64_t done = 0;
    const int status = WriteGathered(*f, iov, n, off, &done);
    *stored = static_cast<int>(status == kRfOk ? records : done / rec_bytes);
    return status;
  }

  int Extend(const void* fill, int unit, int last, int reclen,
             int count) override {
    DropAllHeld();
    OpenFile* f = Find(unit);
    if (f == nullptr) return kRfUnitNotOpen;
    if (!f->writable) return kRfReadOnly;
    if (int st = TakeLock(*f, kLockWriting); st != kRfOk) return st;
    int64_t off, len;
    if (!RecordSpan(last, reclen, count, &off, &len)) return kRfBadRequest;
    if (count == 0) return kRfOk;
    const int64_t rec_bytes = int64_t{reclen} * 4;
    std::vector<char> zeros;
    if (fill == nullptr) {
      try {
        zeros.assign(static_cast<size_t>(rec_bytes), 0);
      } catch (const std::bad_alloc&) {
        return kRfOutOfMemory;
      }
      fill = zeros.data();
    }
    return FillRecords(off, len, rec_bytes, f->size, AllZero(fill, rec_bytes),
                       kRfOk, [&](int64_t pos) {
                         return WriteAll(*f, fill, rec_bytes, pos);
                       });
  }

  int Advise(int unit, int advice) override {
    OpenFile* f = Find(unit);
    if (f == nullptr) return kRfUnitNotOpen;
    if (advice != kAdviseScatteredReads) return kRfBadRequest;
    f->scattered = true;
    DropHeld(*f);
    Unmap(*f);
    return kRfOk;
  }

  int Lock(int unit, int kind) override {
    OpenFile* f = Find(unit);
    if (f == nullptr) return kRfUnitNotOpen;
    if (kind != kLockReading && kind != kLockWriting) return kRfBadRequest;
    return TakeLock(*f, kind);
  }

  bool HoldsWritingLock(int unit) override {
    const OpenFile* f = Find(unit);
    return f != nullptr && f->writable && (f->locks & kLockWriting) != 0;
  }

  bool WriterElsewhere(int unit) override {
    OpenFile* f = Find(unit);
    if (f == nullptr) return true;
    DropHeld(*f);
    if ((f->locks & kLockWriting) != 0 && f->writable) return false;
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kWritingLockByte;
    fl.l_len = 1;
#ifdef F_OFD_GETLK
    if (::fcntl(f->fd, F_OFD_GETLK, &fl) != 0) return true;
#else
    if (::fcntl(f->fd, F_GETLK, &fl) != 0) return true;
#endif
    return fl.l_type != F_UNLCK;
  }

  // Asks whether the reading lock could be taken exclusively: an open
  // file description's own locks never conflict with it, every other
  // open's do.
  bool ReaderElsewhere(int unit) override {
    const OpenFile* f = Find(unit);
    if (f == nullptr) return false;
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kReadingLockByte;
    fl.l_len = 1;
#ifdef F_OFD_GETLK
    int rc = ::fcntl(f->fd, F_OFD_GETLK, &fl);
    if (rc != 0 && errno == EINVAL) {
      // Classic record locks: another process's readers are seen, this
      // process's own are not.
      std::memset(&fl, 0, sizeof fl);
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      fl.l_start = kReadingLockByte;
      fl.l_len = 1;
      rc = ::fcntl(f->fd, F_GETLK, &fl);
    }
#else
    const int rc = ::fcntl(f->fd, F_GETLK, &fl);
#endif
    return rc == 0 && fl.l_type != F_UNLCK;
  }

  long long ChangeToken(int unit) override {
    bool settled = false;
    return SettledChangeToken(unit, &settled);
  }

  long long SettledChangeToken(int unit, bool* settled) override {
    *settled = false;
    OpenFile* f = Find(unit);
    if (f == nullptr) return 0;
    DropHeld(*f);
    struct stat st;
    if (fstat(f->fd, &st) != 0) return 0;
    // The times to the nanosecond the file system keeps, the size, and
    // which file it is, so that tokens of two files never agree.
    uint64_t h = 1469598103934665603ull;
    for (const uint64_t v :
         {static_cast<uint64_t>(st.st_size),
          static_cast<uint64_t>(st.st_mtim.tv_sec),
          static_cast<uint64_t>(st.st_mtim.tv_nsec),
          static_cast<uint64_t>(st.st_ctim.tv_sec),
          static_cast<uint64_t>(st.st_ctim.tv_nsec),
          static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)}) {
      h = (h ^ v) * 1099511628211ull;
    }
    *settled = TimesSettled(st);
    return static_cast<long long>(h | 1);
  }

  void CloseAll() {
    for (OpenFile& f : files_) {
      StampIfStored(f);
      Unmap(f);
      ::close(f.fd);
    }
    files_.clear();
  }

  int Size(int unit, int reclen, long long* nrec) override {
    const OpenFile* f = Find(unit);
    if (f == nullptr) return kRfUnitNotOpen;
    if (reclen <= 0) return kRfBadRequest;
    // The size the service knows: what the file held when it was opened,
    // grown by the service's own writes and extensions.
    *nrec = static_cast<long long>(f->size / (int64_t{reclen} * 4));
    return kRfOk;
  }

 private:
  static int OpenFd(const char* name, int flags) {
    int fd;
    do {
      fd = ::open(name, flags | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
  }

  // True when the file's modification time lies at least kSettledSeconds
  // behind the clock that stamps it (the kernel's coarse clock, read
  // without a system call): every change of the file's bytes from now on
  // (a write, a truncation, the first store into a page of a mapping made
  // writable after this) stamps the time it is made, which then differs
  // from it even on file systems that keep whole seconds or two.  A file
  // whose time lies ahead of the clock is never settled.
  static bool TimesSettled(const struct stat& st) {
    struct timespec now;
    if (clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0) return false;
    return int64_t{st.st_mtim.tv_sec} <= int64_t{now.tv_sec} - kSettledSeconds;
  }

  static int WriteAll(OpenFile& f, const void* buf, int64_t len,
                      int64_t off) {
    const char* p = static_cast<const char*>(buf);
    int64_t done = 0;
    while (done < len) {
      const ssize_t n =
          ::pwrite(f.fd, p + done, static_cast<size_t>(len - done), off + done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        Grown(f, off + done);
        return kRfIoError;
      }
      done += n;
    }
    Grown(f, off + done);
    return kRfOk;
  }

  // Writes the n pieces of iov one after another from byte off on,
  // retried on short transfers and EINTR; done receives the bytes written.
  static int WriteGathered(OpenFile& f, iovec* iov, size_t n, int64_t off,
                           int64_t* done) {
    *done = 0;
    size_t i = 0;
    while (i < n) {
      const int count = static_cast<int>(std::min<size_t>(n - i, IOV_MAX));
      const ssize_t w = ::pwritev(f.fd, iov + i, count, off + *done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        Grown(f, off + *done);
        return kRfIoError;
      }
      *done += w;
      // Steps past the pieces written, and into a piece written in part.
      for (size_t left = static_cast<size_t>(w); i < n && left > 0;) {
        const size_t step = std::min(left, iov[i].iov_len);
        iov[i].iov_base = static_cast<char*>(iov[i].iov_base) + step;
        iov[i].iov_len -= step;
        left -= step;
        if (iov[i].iov_len == 0) ++i;
      }
      while (i < n && iov[i].iov_len == 0) ++i;
    }
    Grown(f, off + *done);
    return kRfOk;
  }

  // The file is known to hold at least end bytes.
  static void Grown(OpenFile& f, int64_t end) {
    if (end > f.size) f.size = end;
  }

  // True when the mapping covers the first end bytes of the file, mapping
  // more of it when needed.  Beyond the file's end a mapping is only
  // address space; it is never read there.
  // Open-file-description locks: they belong to this open of the file, so
  // a second open in the same process conflicts as another process's does,
  // and closing some other descriptor of the file releases nothing.  Where
  // the kernel has none, classic record locks (per process) are taken.  A
  // file system that keeps no locks (ENOLCK, EOPNOTSUPP and the like) is
  // taken as it is: nothing is locked, and the file opens as it always did.
  // Every write of a file opened for writing is made under the writing
  // lock, taken before its first write when the open did not take it.
  static int TakeLock(OpenFile& f, int kind) {
    if ((f.locks & kind) != 0) return kRfOk;
    if (kind == kLockWriting && !f.writable) {
      f.locks |= kind;
      return kRfOk;
    }
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = kind == kLockWriting ? F_WRLCK : F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kind == kLockWriting ? kWritingLockByte : kReadingLockByte;
    fl.l_len = 1;
    int rc;
#ifdef F_OFD_SETLK
    do {
      rc = ::fcntl(f.fd, F_OFD_SETLK, &fl);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0 && errno == EINVAL) {
      fl.l_pid = 0;
      do {
        rc = ::fcntl(f.fd, F_SETLK, &fl);
      } while (rc != 0 && errno == EINTR);
    }
#else
    do {
      rc = ::fcntl(f.fd, F_SETLK, &fl);
    } while (rc != 0 && errno == EINTR);
#endif
    if (rc != 0 && (errno == EAGAIN || errno == EACCES)) return kRfLocked;
    f.locks |= kind;  // held, or the file system keeps no locks
    return kRfOk;
  }

  static int64_t PageBytes() {
    static const int64_t page =
        sysconf(_SC_PAGESIZE) > 0 ? sysconf(_SC_PAGESIZE) : 4096;
    return page;
  }

  static bool Mapped(OpenFile& f, int64_t end) {
    if (f.map != nullptr && end <= f.map_len) return true;
    if (f.map_failed || f.scattered) return false;
    if (!GuardedCopyAvailable()) {
      f.map_failed = true;
      return false;
    }
    const int64_t page = PageBytes();
    int64_t want = std::max({end, 2 * f.map_len, kMinMapBytes});
    want = (want + page - 1) / page * page;
    if (static_cast<uint64_t>(want) > SIZE_MAX / 2) {
      f.map_failed = true;
      return false;
    }
#ifdef MREMAP_MAYMOVE
    // A mapping that cannot grow stays as it is.
    void* m = f.map != nullptr
                  ? ::mremap(f.map, static_cast<size_t>(f.map_len),
                             static_cast<size_t>(want), MREMAP_MAYMOVE)
                  : MapFile(f, want);
#else
    Unmap(f);
    void* m = MapFile(f, want);
#endif
    if (m == MAP_FAILED) {
      f.map_failed = true;
      return false;
    }
    f.map = static_cast<char*>(m);
    f.map_len = want;
    return true;
  }

  // A file open for writing is mapped writable too where the system lets
  // it, so that small writes inside it can be stores (StoreInPlace).
  static void* MapFile(OpenFile& f, int64_t bytes) {
    const size_t n = static_cast<size_t>(bytes);
    if (f.writable) {
      void* m = ::mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_SHARED, f.fd, 0);
      if (m != MAP_FAILED) {
        f.map_writable = true;
        return m;
      }
    }
    f.map_writable = false;
    return ::mmap(nullptr, n, PROT_READ, MAP_SHARED, f.fd, 0);
  }

  // The start of the page after the last of len bytes at off.
  static int64_t NextPage(int64_t off, int64_t len) {
    return (off + len - 1) / PageBytes() * PageBytes() + PageBytes();
  }

  // True when len bytes at off may be stored through the mapping (see
  // StoreInPlace), which is then made.
  static bool Storable(OpenFile& f, int64_t len, int64_t off) {
    if (len <= 0 || len > kMaxStoreBytes) return false;
    const int64_t next_page = NextPage(off, len);
    return next_page < f.size && Mapped(f, next_page + 1) && f.map_writable;
  }

  // Writes len bytes at off as stores into the mapping, without a system
  // call, when the range is small and lies wholly before the file's last
  // known page: there every page of the range is in the file, so a store
  // cannot land in the zeros past its end, and the page after the range is
  // probed as a read is.  The stored bytes are in the file (the page cache)
  // when this returns, for every other open of it as after a pwrite, and
  // they stay there when the process is killed.  A fault (the file
  // shortened by another process, or a file system that cannot find room
  // for the page) ends the stores and leaves the write to pwrite, which
  // reports what the system says.  False when nothing was stored for good.
  static bool StoreInPlace(OpenFile& f, const void* buf, int64_t len,
                           int64_t off) {
    if (!Storable(f, len, off)) return false;
    const int64_t next_page = NextPage(off, len);
    if (!GuardedStore(f.map + off, buf, static_cast<size_t>(len),
                      f.map + next_page)) {
      Shrunk(f);
      return false;
    }
    f.stored = true;
    return true;
  }

  // Stores into a mapping move the file's modification time only when a
  // page is first made dirty; the time is set once more when the file is
  // closed, so that tools that go by it (backups, builds) see the last
  // change.
  static void StampIfStored(OpenFile& f) {
    if (!f.stored) return;
    const timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
    ::futimens(f.fd, times);
    f.stored = false;
  }

  // Another process shortened the file: what it holds now is its size,
  // and the mapping is made again when next needed.
  static void Shrunk(OpenFile& f) {
    struct stat now;
    if (fstat(f.fd, &now) == 0 && now.st_size < f.size) f.size = now.st_size;
    Unmap(f);
  }

  static void Unmap(OpenFile& f) {
    if (f.map != nullptr) ::munmap(f.map, static_cast<size_t>(f.map_len));
    f.map = nullptr;
    f.map_len = 0;
  }

  OpenFile* Find(int unit) {
    for (OpenFile& f : files_) {
      if (f.unit == unit) return &f;
    }
    return nullptr;
  }

  int Remember(int unit, int fd, bool writable, int64_t size) {
    try {
      files_.push_back(OpenFile{unit, fd, writable, size});
    } catch (const std::bad_alloc&) {
      ::close(fd);
      return kRfOutOfMemory;
    }
    return kRfOk;
  }

  std::vector<OpenFile> files_;
};

PosixFiles& ThePosixFiles() {
  static PosixFiles* files = new PosixFiles();  // lives as long as the process
  return *files;
}

}  // namespace

RecordFiles& PosixRecordFiles() { return ThePosixFiles(); }

void CloseAllPosixFiles() { ThePosixFiles().CloseAll(); }

}  // namespace kvr::host
