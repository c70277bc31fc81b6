/*
 * Serves records of 32-bit words out of byte vectors, with one map from file name to bytes and
 * another from open unit to file name. Open and Create bind a unit; Read, Write, Extend and Size
 * then look it up and work on the bytes. Close drops only the binding, so the bytes remain for
 * File or a later Open. The record length comes from each call and is not remembered from Open.
 */
#include "fuzz/memory_record_files.h"

#include <cstring>

namespace kvr::fuzz {

using host::kRfBadRequest;
using host::kRfExists;
using host::kRfIoError;
using host::kRfNoSuchFile;
using host::kRfOk;
using host::kRfPastEnd;
using host::kRfUnitInUse;
using host::kRfUnitNotOpen;

void MemoryRecordFiles::SetFile(const std::string& name, const uint8_t* data,
                                size_t size) {
  files_[name].assign(data, data + size);
  units_.clear();
}

const std::vector<uint8_t>& MemoryRecordFiles::File(
    const std::string& name) const {
  // A shared empty vector gives a missing name a lasting reference without adding an entry to
  // files_.
  static const std::vector<uint8_t> kNone;
  auto it = files_.find(name);
  return it == files_.end() ? kNone : it->second;
}

void MemoryRecordFiles::Clear() {
  files_.clear();
  units_.clear();
}

std::vector<uint8_t>* MemoryRecordFiles::Unit(int unit) {
  auto it = units_.find(unit);
  if (it == units_.end()) return nullptr;
  // Finds an existing entry, since files_ loses entries only in Clear, which empties units_ too.
  return &files_[it->second];
}

bool MemoryRecordFiles::Span(int rec0, int reclen, int nrec, size_t* off,
                             size_t* len) const {
  // With no negative argument, the products stay below 2^64. For reclen 128, rec0 2 and nrec 3,
  // the offset is 1024 and the length 1536.
  const uint64_t rec_bytes = uint64_t{4} * static_cast<uint64_t>(reclen);
  const uint64_t o = rec_bytes * static_cast<uint64_t>(rec0);
  const uint64_t n = rec_bytes * static_cast<uint64_t>(nrec);
  // Subtracting avoids a sum that could wrap, and lets callers add off and len freely.
  if (o > max_bytes_ || n > max_bytes_ - o) return false;
  *off = static_cast<size_t>(o);
  *len = static_cast<size_t>(n);
  return true;
}

int MemoryRecordFiles::Open(int unit, const char* name, int /*access*/,
                            int reclen) {
  if (name == nullptr || reclen <= 0) return kRfBadRequest;
  if (units_.count(unit) != 0) return kRfUnitInUse;
  if (files_.count(name) == 0) return kRfNoSuchFile;
  units_[unit] = name;
  return kRfOk;
}

int MemoryRecordFiles::Create(int unit, const char* name, int reclen) {
  if (name == nullptr || reclen <= 0) return kRfBadRequest;
  if (units_.count(unit) != 0) return kRfUnitInUse;
  if (files_.count(name) != 0) return kRfExists;
  files_[name];
  units_[unit] = name;
  return kRfOk;
}

int MemoryRecordFiles::Close(int unit) {
  return units_.erase(unit) != 0 ? kRfOk : kRfUnitNotOpen;
}

int MemoryRecordFiles::Read(int unit, int rec0, int reclen, int nrec,
                            void* buf) {
  std::vector<uint8_t>* f = Unit(unit);
  if (f == nullptr) return kRfUnitNotOpen;
  if (rec0 < 0 || reclen <= 0 || nrec < 0) return kRfBadRequest;
  size_t off, len;
  if (!Span(rec0, reclen, nrec, &off, &len)) return kRfPastEnd;
  // The whole span must exist, or nothing is copied: in 1000 bytes, record 1 of 512-byte records
  // is past the end.
  if (off > f->size() || len > f->size() - off) return kRfPastEnd;
  if (len != 0) std::memcpy(buf, f->data() + off, len);
  return kRfOk;
}

int MemoryRecordFiles::Write(int unit, int rec0, int reclen, int nrec,
                             const void* buf) {
  std::vector<uint8_t>* f = Unit(unit);
  if (f == nullptr) return kRfUnitNotOpen;
  if (rec0 < 0 || reclen <= 0 || nrec < 0) return kRfBadRequest;
  size_t off, len;
  if (!Span(rec0, reclen, nrec, &off, &len)) return kRfIoError;
  // A write beyond the end fills the gap with zeros; one inside the file leaves its size alone.
  if (off + len > f->size()) f->resize(off + len, 0);
  if (len != 0) std::memcpy(f->data() + off, buf, len);
  return kRfOk;
}

int MemoryRecordFiles::Extend(const void* fill, int unit, int last,
                              int reclen, int count) {
  std::vector<uint8_t>* f = Unit(unit);
  if (f == nullptr) return kRfUnitNotOpen;
  if (last < 0 || reclen <= 0 || count < 0) return kRfBadRequest;
  size_t off, len;
  if (!Span(last, reclen, count, &off, &len)) return kRfIoError;
  const size_t rec_bytes = size_t{4} * static_cast<size_t>(reclen);
  if (off + len > f->size()) f->resize(off + len, 0);
  // Here last is the zero-based index of the first record filled: last 4 and count 2 set records 4
  // and 5, overwriting what was there.
  for (size_t p = off; p < off + len; p += rec_bytes) {
    if (fill != nullptr) {
      std::memcpy(f->data() + p, fill, rec_bytes);
    } else {
      std::memset(f->data() + p, 0, rec_bytes);
    }
  }
  return kRfOk;
}

// The division drops a partial last record, so 1000 bytes hold one record of 128 words.
int MemoryRecordFiles::Size(int unit, int reclen, long long* nrec) {
  std::vector<uint8_t>* f = Unit(unit);
  if (f == nullptr) return kRfUnitNotOpen;
  if (reclen <= 0) return kRfBadRequest;
  *nrec = static_cast<long long>(f->size() / (size_t{4} * reclen));
  return kRfOk;
}

}  // namespace kvr::fuzz
