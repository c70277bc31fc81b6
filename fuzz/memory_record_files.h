// A record file service that keeps its files in memory, for the fuzz
// targets: a file is a byte buffer named by the file name, grown on demand
// up to a fixed bound, so that a hostile header can neither make the
// library allocate without limit nor touch the disk.
#ifndef KVR_FUZZ_MEMORY_RECORD_FILES_H_
#define KVR_FUZZ_MEMORY_RECORD_FILES_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/record_files.h"

namespace kvr::fuzz {

class MemoryRecordFiles final : public host::RecordFiles {
 public:
  // No file grows beyond max_bytes: a write or extension past it fails
  // with kRfIoError.
  explicit MemoryRecordFiles(size_t max_bytes) : max_bytes_(max_bytes) {}

  // Puts a file of the given bytes under name (replacing one there) and
  // forgets every open unit.
  void SetFile(const std::string& name, const uint8_t* data, size_t size);
  // The bytes of the file under name (empty when there is none).
  const std::vector<uint8_t>& File(const std::string& name) const;
  // Forgets every file and every open unit.
  void Clear();

  int Open(int unit, const char* name, int access, int reclen) override;
  int Create(int unit, const char* name, int reclen) override;
  int Close(int unit) override;
  int Read(int unit, int rec0, int reclen, int nrec, void* buf) override;
  int Write(int unit, int rec0, int reclen, int nrec,
            const void* buf) override;
  int Extend(const void* fill, int unit, int last, int reclen,
             int count) override;
  int Size(int unit, int reclen, long long* nrec) override;

 private:
  // The bytes of the file open under unit, or null.
  std::vector<uint8_t>* Unit(int unit);
  // Byte offset and length of nrec records of reclen words from rec0 (none
  // of them negative); false for a span past max_bytes_.
  bool Span(int rec0, int reclen, int nrec, size_t* off, size_t* len) const;

  size_t max_bytes_;
  std::map<std::string, std::vector<uint8_t>> files_;
  std::map<int, std::string> units_;
};

}  // namespace kvr::fuzz

#endif  // KVR_FUZZ_MEMORY_RECORD_FILES_H_
