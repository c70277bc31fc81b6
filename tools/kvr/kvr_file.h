// A KVR file opened through the library under the program's own unit
// number, closed again when the object goes.  kvr stays on the fixed calls
// here: it opens every file type 1 and 3 to 9 (the handle calls serve
// function files), reads raw header and directory blocks for info and
// check, and writes records with their own numbers and versions (compact);
// what a truncated function file still serves comes through a read handle
// (served.h).
#ifndef KVR_TOOLS_KVR_KVR_FILE_H_
#define KVR_TOOLS_KVR_KVR_FILE_H_

#include <array>
#include <cstdint>
#include <string>

#include "kvrh.h"
#include "status_text.h"

namespace kvr::tool {

inline constexpr int kBlockWords = KVRH_BLOCK_WORDS;
using Block = std::array<int, kBlockWords>;

// Words of the file header, counted from 1 (kvrh.h states them).
inline constexpr int kHdrVersion = KVRH_HDR_VERSION;
inline constexpr int kHdrRevision = KVRH_HDR_REVISION;
inline constexpr int kHdrFileType = KVRH_HDR_FILE_TYPE;
inline constexpr int kHdrLevel = KVRH_HDR_LEVEL;
inline constexpr int kHdrEntriesPerBlock = KVRH_HDR_ENTRIES_PER_BLOCK;
inline constexpr int kHdrWordsPerEntry = KVRH_HDR_ENTRY_WORDS;
inline constexpr int kHdrRecordCount = KVRH_HDR_RECORD_COUNT;
inline constexpr int kHdrLastBlock = KVRH_HDR_LAST_BLOCK;
inline constexpr int kHdrDirectoryBlocks = KVRH_HDR_DIRECTORY_BLOCKS;

// Word w (1-based) of a block.
inline int& W(Block& b, int w) { return b[static_cast<size_t>(w - 1)]; }
inline int W(const Block& b, int w) { return b[static_cast<size_t>(w - 1)]; }

// The three letters of a file type's extension, "" for a type without one.
std::string Extension(int type);

// The system's sentence for an errno, in lower case ("file name too long").
std::string SystemReason(int error);

// Why a new file of this name cannot be made, as the system sees it (a
// missing folder, a name too long, a path through a file), or "".  The
// record file service reports all of them as "access denied".
std::string CreationProblem(const std::string& path);

// The unit numbers kvr opens files under: one for the file a command
// works on, one more for the file that kvr compact writes.
inline constexpr int kMainUnit = 11;
inline constexpr int kSecondUnit = 12;

class KvrFile {
 public:
  // Opens an existing file of any type that can be opened (1, 3 to 9),
  // finding its type by asking for each in turn.  Throws Error.
  static KvrFile OpenExisting(const std::string& path, int unit = kMainUnit);
  // Opens an existing function file; throws Error for a file of another
  // type, naming its type.
  static KvrFile OpenFunctionFile(const std::string& path, int unit = kMainUnit);
  // Opens an existing function file for changing it; throws Error for a
  // file that may not be written or is protected against writing.
  static KvrFile OpenForChange(const std::string& path);
  // Opens a function file, creating it when there is none; created tells
  // which.  Throws Error.
  static KvrFile OpenOrCreate(const std::string& path, bool* created,
                              int unit = kMainUnit);
  // Creates a new function file; throws Error when one exists already.
  static KvrFile CreateNew(const std::string& path, int unit);

  KvrFile(KvrFile&& other) noexcept;
  KvrFile& operator=(KvrFile&&) = delete;
  KvrFile(const KvrFile&) = delete;
  ~KvrFile();

  // Closes the file; throws Error when the library reports a failure.
  void Close();

  int unit() const { return unit_; }
  int type() const { return type_; }
  const std::string& path() const { return path_; }
  // True when the file is held in the other byte order than this machine's.
  bool swapped() const;
  // The file's length on disk, in bytes and in whole blocks.
  int64_t size_bytes() const { return size_bytes_; }
  int64_t blocks() const { return size_bytes_ / (4 * kBlockWords); }

  // Reads block b with rdblk (machine byte order, header text kept);
  // returns the library's status.
  int ReadBlock(int b, Block& out) const;
  // Reads a directory block with rddir; returns the library's status.
  int ReadDirectoryBlock(int b, Block& out) const;
  // The file header, read again from the file.  Throws Error.
  Block Header() const;

  // "the file is truncated at block N of M" when the file holds fewer
  // blocks than its header's last block in use, M; "" otherwise.
  std::string Truncation() const;
  // Throws Error "<what>: <sentence> (status N)", saying that the file is
  // truncated instead when a read failed beyond the end of a truncated file.
  [[noreturn]] void FailRead(const std::string& what, int status) const;

  // The int attributes of kvrrfi and the texts of kvrrfc.  Throw Error.
  int IntAttribute(int code) const;
  std::string TextAttribute(int code) const;

 private:
  KvrFile(std::string path, int unit, int type, int64_t size_bytes);
  static int64_t CheckedSize(const std::string& path);
  // Why the open routines refused the file at `path` of `size` bytes, when
  // its header, read as bytes, counts more blocks than the file holds.
  static std::string TruncationOnDisk(const std::string& path, int64_t size);

  std::string path_;
  int unit_;
  int type_;
  int64_t size_bytes_;
  bool open_;
};

}  // namespace kvr::tool

#endif  // KVR_TOOLS_KVR_KVR_FILE_H_
