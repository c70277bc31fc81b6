// Opening and closing through kvropo, kvropn and kvrclo, and the reads of
// whole blocks and attributes that the commands share.
#include "kvr_file.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "kvrlib.h"
#include "status_text.h"

namespace kvr::tool {
namespace {

constexpr int kFunctionFile = KVRH_FUNCTION_FILE;
constexpr int kWriting = 2;
constexpr int kSlots = 100;
constexpr int kOpenedFromDisk = -5;
constexpr int kOtherFileType = -2;
constexpr int kLongTextRoom = 4096;
constexpr int kBeyondTheEnd = 7;  // service status: a block past the end
constexpr int kTransferFailed = 1;
constexpr int kEntriesPerBlock = KVRH_ENTRIES_PER_BLOCK;

// The library's byte reversal, the one every byte order goes through.
uint32_t Reversed(uint32_t w) {
  int n = 1, in, out;
  std::memcpy(&in, &w, 4);
  autrvb(&n, &in, &out);
  std::memcpy(&w, &out, 4);
  return w;
}

std::string TruncatedAt(int64_t blocks, int64_t last_block) {
  return fmt::format("the file is truncated at block {} of {}", blocks, last_block);
}

// The file types that the open routines accept, in the order tried.
constexpr int kOpenableTypes[] = {1, 3, 4, 5, 6, 7, 8, 9};

// The unit's slot in the library's unit table, or -1.
int SlotOf(int unit) {
  for (int s = 0; s < kSlots; ++s) {
    if (kvrlun[s] == unit) return s;
  }
  return -1;
}

}  // namespace

// The system's sentence for errno, in lower case as the rest of a kvr
// sentence ("file name too long").
std::string SystemReason(int error) {
  std::string text = std::strerror(error);
  if (!text.empty()) {
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  }
  return text;
}

std::string CreationProblem(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return "";
  if (errno == ENAMETOOLONG || errno == ENOTDIR || errno == ELOOP) {
    return SystemReason(errno);
  }
  if (errno != ENOENT) return "";
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return "";
  const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  if (stat(folder.c_str(), &st) != 0 && errno == ENOENT) {
    return fmt::format("there is no folder {}", folder);
  }
  return "";
}

std::string Extension(int type) {
  if (type < 1 || type > 20) return "";
  char ext[6] = {0};
  int t = type;
  kvrext(&t, ext);
  std::string s(ext, 3);
  return s == "   " ? "" : s;
}

KvrFile::KvrFile(std::string path, int unit, int type, int64_t size_bytes)
    : path_(std::move(path)),
      unit_(unit),
      type_(type),
      size_bytes_(size_bytes),
      open_(true) {}

KvrFile::KvrFile(KvrFile&& other) noexcept
    : path_(std::move(other.path_)),
      unit_(other.unit_),
      type_(other.type_),
      size_bytes_(other.size_bytes_),
      open_(std::exchange(other.open_, false)) {}

KvrFile::~KvrFile() {
  if (!open_) return;
  int unit = unit_, status = 0;
  kvrclo(&unit, path_.c_str(), &status);
}

void KvrFile::Close() {
  if (!open_) return;
  open_ = false;
  int unit = unit_, status = 0;
  kvrclo(&unit, path_.c_str(), &status);
  if (status != 0) {
    Fail(fmt::format("cannot close {}", path_), status, StatusSource::kTransfer);
  }
}

// The file's size; throws for a name that is no regular file or a file too
// short to hold a header, since kvropo reports both only as a failed read.
int64_t KvrFile::CheckedSize(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    throw Error(fmt::format("cannot open {}: {}", path,
                            errno == ENOENT ? "the file does not exist"
                                            : SystemReason(errno)));
  }
  if (!S_ISREG(st.st_mode)) {
    throw Error(fmt::format("cannot open {}: it is not a regular file", path));
  }
  if (st.st_size < 4 * kBlockWords) {
    throw Error(fmt::format(
        "cannot open {}: not a KVR file: it is shorter than one block ({} bytes)",
        path, static_cast<long long>(st.st_size)));
  }
  return static_cast<int64_t>(st.st_size);
}

std::string KvrFile::TruncationOnDisk(const std::string& path, int64_t size) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return "";
  uint32_t words[kBlockWords] = {0};
  const bool whole = std::fread(words, sizeof words, 1, f) == 1;
  std::fclose(f);
  if (!whole) return "";
  // The geometry word (15 entries a directory block) tells the byte order.
  uint32_t last = words[kHdrLastBlock - 1];
  if (words[kHdrEntriesPerBlock - 1] != kEntriesPerBlock) {
    if (Reversed(words[kHdrEntriesPerBlock - 1]) != kEntriesPerBlock) return "";
    last = Reversed(last);
  }
  const int64_t blocks = size / (4 * kBlockWords);
  const int64_t last_block = static_cast<int32_t>(last);
  return last_block > blocks ? TruncatedAt(blocks, last_block) : "";
}

std::string KvrFile::Truncation() const {
  Block h{};
  if (ReadBlock(1, h) != 0) return "";
  const int64_t last_block = W(h, kHdrLastBlock);
  return last_block > blocks() ? TruncatedAt(blocks(), last_block) : "";
}

void KvrFile::FailRead(const std::string& what, int status) const {
  // A lookup reads the directory chain, and reports a chain block past the
  // end of a cut file as a failed transfer.
  if (status == kBeyondTheEnd || status == kTransferFailed) {
    const std::string truncation = Truncation();
    if (!truncation.empty()) {
      throw Error(fmt::format("{}: {} (status {})", what, truncation, status));
    }
  }
  Fail(what, status);
}

KvrFile KvrFile::OpenExisting(const std::string& path, int unit_number) {
  const int64_t size = CheckedSize(path);
  int status = kOtherFileType;
  for (int type : kOpenableTypes) {
    int ftype = type, unit = unit_number;
    kvropo(&ftype, &unit, path.c_str(), &status);
    if (status == 0) return KvrFile(path, unit_number, type, size);
    if (status != kOtherFileType) break;
  }
  if (status == kOtherFileType) {
    throw Error(fmt::format(
        "cannot open {}: its file type is none of those that can be opened, "
        "1 and 3 to 9 (status {})",
        path, status));
  }
  const std::string truncation = TruncationOnDisk(path, size);
  if (!truncation.empty()) {
    throw Error(fmt::format("cannot open {}: {} (status {})", path, truncation, status));
  }
  Fail(fmt::format("cannot open {}", path), status, StatusSource::kOpen);
}

KvrFile KvrFile::OpenFunctionFile(const std::string& path, int unit) {
  KvrFile file = OpenExisting(path, unit);
  if (file.type() != kFunctionFile) {
    const std::string ext = Extension(file.type());
    throw Error(fmt::format("{} is a file of type {}{}, not a function file",
                            path, file.type(),
                            ext.empty() ? "" : " (" + ext + ")"));
  }
  return file;
}

KvrFile KvrFile::OpenOrCreate(const std::string& path, bool* created,
                              int unit_number) {
  struct stat st;
  const bool exists = stat(path.c_str(), &st) == 0;
  // The record file service reports a name the system refuses as "access
  // denied"; the system says which refusal it was.
  if (!exists) {
    const std::string why = CreationProblem(path);
    if (!why.empty()) throw Error(fmt::format("cannot create {}: {}", path, why));
  }
  if (exists) CheckedSize(path);
  int ftype = kFunctionFile, unit = unit_number, status = 0;
  kvropn(&ftype, &unit, path.c_str(), &status);
  if (status != 0 && status != kOpenedFromDisk) {
    // kvropn enters a new file even when writing its first blocks failed.
    int u = unit_number, ignored = 0;
    kvrclo(&u, path.c_str(), &ignored);
    Fail(fmt::format("cannot {} {}", exists ? "open" : "create", path), status,
         StatusSource::kOpen);
  }
  *created = status == 0 && !exists;
  return KvrFile(path, unit_number, kFunctionFile, exists ? st.st_size : 0);
}

KvrFile KvrFile::OpenForChange(const std::string& path) {
  // Opened for reading first, so that a missing file is not created and a
  // file of another type is named as such.
  OpenFunctionFile(path).Close();
  if (access(path.c_str(), W_OK) != 0) {
    throw Error(fmt::format("cannot change {}: {}", path, std::strerror(errno)));
  }
  bool created = false;
  KvrFile file = OpenOrCreate(path, &created);
  int ftype = kFunctionFile, unit = file.unit(), mode = kWriting, status = 0;
  kvrsta(&ftype, &unit, &mode, &status);
  if (status != 0) Fail(fmt::format("cannot change {}", path), status);
  return file;
}

KvrFile KvrFile::CreateNew(const std::string& path, int unit) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    throw Error(fmt::format("{} exists already; give the name of a new file", path));
  }
  bool created = false;
  return OpenOrCreate(path, &created, unit);
}

bool KvrFile::swapped() const {
  const int s = SlotOf(unit_);
  return s >= 0 && Xkvrswp[s] == 1;
}

int KvrFile::ReadBlock(int b, Block& out) const {
  int unit = unit_, block = b, words = kBlockWords, status = 0;
  rdblk(&unit, &block, &words, out.data(), &status);
  return status;
}

int KvrFile::ReadDirectoryBlock(int b, Block& out) const {
  int unit = unit_, block = b, words = kBlockWords, status = 0;
  rddir(&unit, &block, &words, out.data(), &status);
  return status;
}

Block KvrFile::Header() const {
  Block h{};
  const int status = ReadBlock(1, h);
  if (status != 0) {
    Fail(fmt::format("cannot read the header of {}", path_), status,
         StatusSource::kTransfer);
  }
  return h;
}

int KvrFile::IntAttribute(int code) const {
  int n = 1, c = code, unit = unit_, value = 0, status = 0;
  kvrrfi(&n, &c, &unit, &value, &status);
  if (status != 0) {
    Fail(fmt::format("cannot read attribute {} of {}", code, path_), status);
  }
  return value;
}

std::string KvrFile::TextAttribute(int code) const {
  std::vector<char> text(kLongTextRoom, ' ');
  int c = code, unit = unit_, nch = 0, status = 0;
  kvrrfc(&c, &unit, &nch, text.data(), kLongTextRoom, &status);
  if (status != 0) {
    Fail(fmt::format("cannot read attribute {} of {}", code, path_), status);
  }
  if (nch <= 0) return "";
  std::string s(text.data(), static_cast<size_t>(std::min(nch, kLongTextRoom)));
  // A new file's last-change date holds NULs between its date and its
  // time; they read as the blanks the creation date has there.
  std::replace(s.begin(), s.end(), '\0', ' ');
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

}  // namespace kvr::tool
