// POSIX record file service: a file is its records back to back.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "host/record_files.h"

namespace kvr::host {
namespace {

struct OpenFile {
  int unit;
  int fd;
  bool writable;
};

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
    return Remember(unit, fd, writable);
  }

  int Create(int unit, const char* name, int reclen) override {
    if (name == nullptr || reclen <= 0) return kRfBadRequest;
    if (Find(unit) != nullptr) return kRfUnitInUse;
    int fd;
    do {
      fd = ::open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno == EEXIST ? kRfExists : kRfNoAccess;
    return Remember(unit, fd, true);
  }

  int Close(int unit) override {
    for (auto it = files_.begin(); it != files_.end(); ++it) {
      if (it->unit == unit) {
        int rc = ::close(it->fd);
        files_.erase(it);
        return rc == 0 || errno == EINTR ? kRfOk : kRfIoError;
      }
    }
    return kRfUnitNotOpen;
  }

  int Read(int unit, int rec0, int reclen, int nrec, void* buf) override {
    const OpenFile* f = Find(unit);
    if (f == nullptr) return kRfUnitNotOpen;
    int64_t off, len;
    if (!Span(rec0, reclen, nrec, &off, &len)) return kRfBadRequest;
    char* p = static_cast<char*>(buf);
    while (len > 0) {
      ssize_t n = ::pread(f->fd, p, static_cast<size_t>(len), off);
      if (n < 0) {
        if (errno == EINTR) continue;
        return kRfIoError;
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
    const OpenFile* f = Find(unit);
    if (f == nullptr) return kRfUnitNotOpen;
    if (!f->writable) return kRfReadOnly;
    int64_t off, len;
    if (!Span(rec0, reclen, nrec, &off, &len)) return kRfBadRequest;
    return WriteAll(f->fd, buf, len, off);
  }

  int Extend(const void* fill, int unit, int last, int reclen,
             int count) override {
    const OpenFile* f = Find(unit);
    if (f == nullptr) return kRfUnitNotOpen;
    if (!f->writable) return kRfReadOnly;
    int64_t off, len;
    if (!Span(last, reclen, count, &off, &len)) return kRfBadRequest;
    if (count == 0) return kRfOk;
    struct stat st;
    if (fstat(f->fd, &st) != 0) return kRfIoError;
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
    const bool zero_fill = IsZero(fill, rec_bytes);
    // Records already present in the new range are overwritten with the
    // fill record.  Records past the end come from growing the file, which
    // then reads as zeros, or are written when the fill record is not zero.
    const int64_t end = off + len;
    int64_t pos = off;
    for (; pos < end && (pos < st.st_size || !zero_fill); pos += rec_bytes) {
      int rc = WriteAll(f->fd, fill, rec_bytes, pos);
      if (rc != kRfOk) return rc;
    }
    if (pos < end) {
      int rc;
      do {
        rc = ::ftruncate(f->fd, end);
      } while (rc != 0 && errno == EINTR);
      if (rc != 0) return kRfIoError;
    }
    return kRfOk;
  }

  void CloseAll() {
    for (const OpenFile& f : files_) ::close(f.fd);
    files_.clear();
  }

  int Size(int unit, int reclen, long long* nrec) override {
    const OpenFile* f = Find(unit);
    if (f == nullptr) return kRfUnitNotOpen;
    if (reclen <= 0) return kRfBadRequest;
    struct stat st;
    if (fstat(f->fd, &st) != 0) return kRfIoError;
    *nrec = static_cast<long long>(st.st_size / (int64_t{reclen} * 4));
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

  static bool IsZero(const void* p, int64_t n) {
    const unsigned char* b = static_cast<const unsigned char*>(p);
    for (int64_t i = 0; i < n; ++i) {
      if (b[i] != 0) return false;
    }
    return true;
  }

  // Byte offset and length of nrec records from rec0; false when negative
  // or beyond what the file system can address.
  static bool Span(int rec0, int reclen, int nrec, int64_t* off,
                   int64_t* len) {
    if (rec0 < 0 || reclen <= 0 || nrec < 0) return false;
    const int64_t rec_bytes = int64_t{reclen} * 4;
    *off = rec_bytes * rec0;
    *len = rec_bytes * nrec;
    return *off <= INT64_MAX - *len;
  }

  static int WriteAll(int fd, const void* buf, int64_t len, int64_t off) {
    const char* p = static_cast<const char*>(buf);
    while (len > 0) {
      ssize_t n = ::pwrite(fd, p, static_cast<size_t>(len), off);
      if (n < 0) {
        if (errno == EINTR) continue;
        return kRfIoError;
      }
      p += n;
      off += n;
      len -= n;
    }
    return kRfOk;
  }

  const OpenFile* Find(int unit) const {
    for (const OpenFile& f : files_) {
      if (f.unit == unit) return &f;
    }
    return nullptr;
  }

  int Remember(int unit, int fd, bool writable) {
    try {
      files_.push_back(OpenFile{unit, fd, writable});
    } catch (const std::bad_alloc&) {
      ::close(fd);
      return kRfOutOfMemory;
    }
    return kRfOk;
  }

  std::vector<OpenFile> files_;
};

RecordFiles* g_current = nullptr;

PosixFiles& ThePosixFiles() {
  static PosixFiles* files = new PosixFiles();  // lives as long as the process
  return *files;
}

}  // namespace

RecordFiles& PosixRecordFiles() { return ThePosixFiles(); }

void CloseAllPosixFiles() { ThePosixFiles().CloseAll(); }

RecordFiles& CurrentRecordFiles() {
  return g_current != nullptr ? *g_current : PosixRecordFiles();
}

RecordFiles* SetRecordFiles(RecordFiles* service) {
  RecordFiles* before = &CurrentRecordFiles();
  g_current = service;
  return before;
}

}  // namespace kvr::host

using kvr::host::CurrentRecordFiles;

int recfile_open(int unit, const char* name, int access, int reclen) {
  return CurrentRecordFiles().Open(unit, name, access, reclen);
}

int recfile_create(int unit, const char* name, int /*access*/, int /*p4*/,
                   int /*p5*/, int reclen) {
  return CurrentRecordFiles().Create(unit, name, reclen);
}

int recfile_close(int unit, const char* /*name*/, int /*c3*/, int /*c4*/) {
  return CurrentRecordFiles().Close(unit);
}

int recfile_read(int unit, int rec0, int reclen, int nrec, void* buf) {
  return CurrentRecordFiles().Read(unit, rec0, reclen, nrec, buf);
}

int recfile_write(int unit, int rec0, int reclen, int nrec, const void* buf) {
  return CurrentRecordFiles().Write(unit, rec0, reclen, nrec, buf);
}

int recfile_extend(const void* fill, int unit, int last, int reclen,
                   int count) {
  return CurrentRecordFiles().Extend(fill, unit, last, reclen, count);
}

int recfile_size(int unit, int reclen, long long* nrec) {
  return CurrentRecordFiles().Size(unit, reclen, nrec);
}
