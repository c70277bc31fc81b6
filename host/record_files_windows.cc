// Windows record file service: a file is its records back to back, as on
// POSIX systems, so that files move between the two as plain files.
//
// Names are UTF-8 and opened as wide names (CreateFileW).  Every open
// shares the file for reading, writing and deletion with every other open,
// so that readers come in beside a writer; which opens may write is decided
// by the writing lock alone, as on POSIX systems.  Reads and writes are
// ReadFile and WriteFile at an explicit offset (an OVERLAPPED on a handle
// opened for synchronous transfers), straight between the caller's array and
// the file, and each write is in the system's file cache when it returns.
//
// No file is mapped: while a mapping of a file exists, no other open may
// shorten it, so a reader's mapping would change what writers may do.
//
// The locks are LockFileEx ranges on the same two bytes, far past any data,
// that the POSIX service locks, so that where a file server passes locks on
// a writer on either system refuses one on the other.  Windows locks belong
// to the handle, as open-file-description locks do: a second open of the
// file in the same process is refused as one in another process is.  Being
// mandatory, they would stop transfers to the bytes they cover; none of the
// file's data lies there.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "host/record_files.h"
#include "host/record_spans.h"

namespace kvr::host {
namespace {

// The most bytes that one ReadFile or WriteFile is asked to move.
constexpr int64_t kMaxTransfer = int64_t{1} << 30;

// The bytes whose locks stand for the two kinds (the POSIX service's).
constexpr uint64_t kReadingLockByte = uint64_t{1} << 62;
constexpr uint64_t kWritingLockByte = kReadingLockByte + 1;

struct OpenFile {
  int unit;
  HANDLE handle;
  bool writable;
  int64_t size = 0;  // bytes the file is known to hold
  int locks = 0;     // RecordFileLock kinds held (or not needed)
};

// The wide form of a UTF-8 name; false for a name that is not UTF-8 (no
// file can bear it) or when memory is short.
bool WideName(const char* name, std::wstring* wide) {
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1,
                                    nullptr, 0);
  if (n <= 0) return false;
  try {
    wide->assign(static_cast<size_t>(n), L'\0');
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1,
                          wide->data(), n) != n) {
    return false;
  }
  wide->resize(static_cast<size_t>(n - 1));
  return true;
}

bool NoSuchFile(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
         error == ERROR_INVALID_NAME || error == ERROR_BAD_NETPATH ||
         error == ERROR_DIRECTORY;
}

// An error that says the file may be opened for reading though not for
// writing (a read-only file, a write-protected medium, a share or access
// control list that grants reading only).
bool ReadOnlyHere(DWORD error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT ||
         error == ERROR_NOT_SUPPORTED;
}

HANDLE OpenHandle(const std::wstring& name, DWORD access, DWORD disposition) {
  return CreateFileW(name.c_str(), access,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

OVERLAPPED At(uint64_t off) {
  OVERLAPPED ov;
  std::memset(&ov, 0, sizeof ov);
  ov.Offset = static_cast<DWORD>(off & 0xffffffffu);
  ov.OffsetHigh = static_cast<DWORD>(off >> 32);
  return ov;
}

class WindowsFiles final : public RecordFiles {
 public:
  int Open(int unit, const char* name, int access, int reclen) override {
    if (name == nullptr || reclen <= 0) return kRfBadRequest;
    if (Find(unit) != nullptr) return kRfUnitInUse;
    std::wstring wide;
    if (!WideName(name, &wide)) return kRfNoSuchFile;
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      return NoSuchFile(GetLastError()) ? kRfNoSuchFile : kRfNoAccess;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return kRfNoAccess;
    // A file marked read-only is opened for reading only, also by an
    // account that the system would let write it.
    const bool read_only = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    HANDLE h = read_only ? INVALID_HANDLE_VALUE
                         : OpenHandle(wide, GENERIC_READ | GENERIC_WRITE,
                                      OPEN_EXISTING);
    bool writable = true;
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD error = read_only ? DWORD{ERROR_ACCESS_DENIED} : GetLastError();
      if (access == kAccessReadWrite || !ReadOnlyHere(error)) {
        return NoSuchFile(error) ? kRfNoSuchFile : kRfNoAccess;
      }
      h = OpenHandle(wide, GENERIC_READ, OPEN_EXISTING);
      writable = false;
      if (h == INVALID_HANDLE_VALUE) {
        return NoSuchFile(GetLastError()) ? kRfNoSuchFile : kRfNoAccess;
      }
    }
    // A device (CON, NUL, a pipe) is no file of records.
    if (GetFileType(h) != FILE_TYPE_DISK) {
      CloseHandle(h);
      return kRfNoAccess;
    }
    LARGE_INTEGER size;
    if (!GetFileSizeEx(h, &size)) size.QuadPart = 0;
    return Remember(unit, h, writable, size.QuadPart);
  }

  int Create(int unit, const char* name, int reclen) override {
    if (name == nullptr || reclen <= 0) return kRfBadRequest;
    if (Find(unit) != nullptr) return kRfUnitInUse;
    std::wstring wide;
    if (!WideName(name, &wide)) return kRfNoAccess;
    HANDLE h = OpenHandle(wide, GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS
                 ? kRfExists
                 : kRfNoAccess;
    }
    return Remember(unit, h, true, 0);
  }

  int Close(int unit) override {
    for (auto it = files_.begin(); it != files_.end(); ++it) {
      if (it->unit == unit) {
        const BOOL ok = CloseHandle(it->handle);
        files_.erase(it);
        return ok ? kRfOk : kRfIoError;
      }
    }
    return kRfUnitNotOpen;
  }

  int Read(int unit, int rec0, int reclen, int nrec, void* buf) override {
    OpenFile* f = Find(unit);
    if (f == nullptr) return kRfUnitNotOpen;
    int64_t off, len;
    if (!RecordSpan(rec0, reclen, nrec, &off, &len)) return kRfBadRequest;
    char* p = static_cast<char*>(buf);
    while (len > 0) {
      OVERLAPPED ov = At(static_cast<uint64_t>(off));
      DWORD n = 0;
      const DWORD want = static_cast<DWORD>(std::min(len, kMaxTransfer));
      if (!ReadFile(f->handle, p, want, &n, &ov)) {
        // The end of the file, however the system words it.
        return GetLastError() == ERROR_HANDLE_EOF ? kRfPastEnd : kRfIoError;
      }
      if (n == 0) return kRfPastEnd;
      p += n;
      off += n;
      len -= n;
    }
    return kRfOk;
  }

  int Write(int unit, int rec0, int reclen, int nrec,
            const void* buf) override {
    OpenFile* f = Find(unit);
    if (f == nullptr) return kRfUnitNotOpen;
    if (!f->writable) return kRfReadOnly;
    if (int st = TakeLock(*f, kLockWriting); st != kRfOk) return st;
    int64_t off, len;
    if (!RecordSpan(rec0, reclen, nrec, &off, &len)) return kRfBadRequest;
    return WriteAll(*f, buf, len, off);
  }

  // The runs are checked before anything is written, so that a bad run
  // moves nothing; then each is one transfer, in turn.
  int WriteRuns(int unit, int rec0, int reclen,
                std::span<const RecordRun> runs, int* stored) override {
    *stored = 0;
    OpenFile* f = Find(unit);
    if (f == nullptr) return kRfUnitNotOpen;
    if (!f->writable) return kRfReadOnly;
    if (int st = TakeLock(*f, kLockWriting); st != kRfOk) return st;
    int64_t records = 0;
    for (const RecordRun& run : runs) {
      if (run.nrec < 0) return kRfBadRequest;
      records += run.nrec;
      if (records > INT_MAX) return kRfBadRequest;
    }
    int64_t off, len;
    if (!RecordSpan(rec0, reclen, static_cast<int>(records), &off, &len)) {
      return kRfBadRequest;
    }
    const int64_t rec_bytes = int64_t{reclen} * 4;
    int64_t done = 0;  // bytes in the file, from off on
    for (const RecordRun& run : runs) {
      if (run.nrec == 0) continue;
      int64_t written = 0;
      const int st =
          WriteAll(*f, run.buf, rec_bytes * run.nrec, off + done, &written);
      done += written;
      if (st != kRfOk) {
        *stored = static_cast<int>(done / rec_bytes);
        return st;
      }
    }
    *stored = static_cast<int>(records);
    return kRfOk;
  }

  int Extend(const void* fill, int unit, int last, int reclen,
             int count) override {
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
    // Every read is a system call of its own already.
    if (Find(unit) == nullptr) return kRfUnitNotOpen;
    return advice == kAdviseScatteredReads ? kRfOk : kRfBadRequest;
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
    const OpenFile* f = Find(unit);
    if (f == nullptr) return true;
    if ((f->locks & kLockWriting) != 0 && f->writable) return false;
    // Windows cannot ask who holds a range; a shared lock on the writing
    // byte is had exactly when no writer holds it, and is given back at
    // once.
    OVERLAPPED ov = At(kWritingLockByte);
    if (LockFileEx(f->handle, LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &ov)) {
      OVERLAPPED un = At(kWritingLockByte);
      UnlockFileEx(f->handle, 0, 1, 0, &un);
      return false;
    }
    return true;
  }

  bool ReaderElsewhere(int unit) override {
    OpenFile* f = Find(unit);
    if (f == nullptr) return false;
    // Windows cannot ask who holds a range, and this open's own reading
    // lock would stand in the way of the probe: it is let go for the
    // probe and taken again.  An exclusive lock on the reading byte is had
    // exactly when no other open holds its reading lock.
    const bool own = (f->locks & kLockReading) != 0;
    if (own) {
      OVERLAPPED un = At(kReadingLockByte);
      UnlockFileEx(f->handle, 0, 1, 0, &un);
    }
    OVERLAPPED ov = At(kReadingLockByte);
    const bool readers = !LockFileEx(
        f->handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1,
        0, &ov);
    if (!readers) {
      OVERLAPPED un = At(kReadingLockByte);
      UnlockFileEx(f->handle, 0, 1, 0, &un);
    }
    if (own) {
      OVERLAPPED again = At(kReadingLockByte);
      if (!LockFileEx(f->handle, LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &again)) {
        f->locks &= ~kLockReading;
      }
    }
    return readers;
  }

  long long ChangeToken(int unit) override {
    const OpenFile* f = Find(unit);
    if (f == nullptr) return 0;
    FILE_BASIC_INFO basic;
    FILE_STANDARD_INFO standard;
    BY_HANDLE_FILE_INFORMATION which;
    if (!GetFileInformationByHandleEx(f->handle, FileBasicInfo, &basic,
                                      sizeof basic) ||
        !GetFileInformationByHandleEx(f->handle, FileStandardInfo, &standard,
                                      sizeof standard) ||
        !GetFileInformationByHandle(f->handle, &which)) {
      return 0;
    }
    // The size, the write and change times to the 100 ns the system keeps,
    // and which file it is, so that tokens of two files never agree.
    uint64_t h = 1469598103934665603ull;
    for (const uint64_t v :
         {static_cast<uint64_t>(standard.EndOfFile.QuadPart),
          static_cast<uint64_t>(basic.LastWriteTime.QuadPart),
          static_cast<uint64_t>(basic.ChangeTime.QuadPart),
          (uint64_t{which.nFileIndexHigh} << 32) | which.nFileIndexLow,
          uint64_t{which.dwVolumeSerialNumber}}) {
      h = (h ^ v) * 1099511628211ull;
    }
    return static_cast<long long>(h | 1);
  }

  void CloseAll() {
    for (OpenFile& f : files_) CloseHandle(f.handle);
    files_.clear();
  }

 private:
  // Writes len bytes at off, retried on short transfers.  A full disk, a
  // quota, a file grown past what the volume allows and every other refusal
  // alike give kRfIoError, as on POSIX systems.
  // written, when not null, receives the bytes written.
  static int WriteAll(OpenFile& f, const void* buf, int64_t len, int64_t off,
                      int64_t* written = nullptr) {
    const char* p = static_cast<const char*>(buf);
    int64_t done = 0;
    if (written != nullptr) *written = 0;
    while (done < len) {
      OVERLAPPED ov = At(static_cast<uint64_t>(off + done));
      DWORD n = 0;
      const DWORD want =
          static_cast<DWORD>(std::min(len - done, kMaxTransfer));
      if (!WriteFile(f.handle, p + done, want, &n, &ov) || n == 0) {
        Grown(f, off + done);
        return kRfIoError;
      }
      done += n;
      if (written != nullptr) *written = done;
    }
    Grown(f, off + done);
    return kRfOk;
  }

  // The file is known to hold at least end bytes.
  static void Grown(OpenFile& f, int64_t end) {
    if (end > f.size) f.size = end;
  }

  // Every write of a file opened for writing is made under the writing
  // lock, taken before its first write when the open did not take it.  A
  // file system that keeps no locks is taken as it is: nothing is locked.
  static int TakeLock(OpenFile& f, int kind) {
    if ((f.locks & kind) != 0) return kRfOk;
    if (kind == kLockWriting && !f.writable) {
      f.locks |= kind;
      return kRfOk;
    }
    const DWORD flags =
        LOCKFILE_FAIL_IMMEDIATELY |
        (kind == kLockWriting ? LOCKFILE_EXCLUSIVE_LOCK : DWORD{0});
    OVERLAPPED ov =
        At(kind == kLockWriting ? kWritingLockByte : kReadingLockByte);
    if (!LockFileEx(f.handle, flags, 0, 1, 0, &ov)) {
      const DWORD error = GetLastError();
      if (error == ERROR_LOCK_VIOLATION || error == ERROR_SHARING_VIOLATION ||
          error == ERROR_IO_PENDING) {
        return kRfLocked;
      }
    }
    f.locks |= kind;  // held, or the file system keeps no locks
    return kRfOk;
  }

  OpenFile* Find(int unit) {
    for (OpenFile& f : files_) {
      if (f.unit == unit) return &f;
    }
    return nullptr;
  }

  int Remember(int unit, HANDLE h, bool writable, int64_t size) {
    try {
      files_.push_back(OpenFile{unit, h, writable, size});
    } catch (const std::bad_alloc&) {
      CloseHandle(h);
      return kRfOutOfMemory;
    }
    return kRfOk;
  }

  std::vector<OpenFile> files_;
};

WindowsFiles& TheWindowsFiles() {
  static WindowsFiles* files = new WindowsFiles();  // lives as long as the
                                                    // process
  return *files;
}

}  // namespace

RecordFiles& WindowsRecordFiles() { return TheWindowsFiles(); }

void CloseAllWindowsFiles() { TheWindowsFiles().CloseAll(); }

}  // namespace kvr::host
