// Salvage of damaged function files: the damaged file is read as plain
// blocks, its records are found through the directory chain and, where the
// chain is broken, by searching unclaimed blocks for record headers, and
// every sound record is written into a new file through the library's
// public interface.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// Files move as bytes, and no program that the host starts inherits them.
#define O_CLOEXEC (O_BINARY | O_NOINHERIT)
#define lstat stat
#endif

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <exception>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kvrh.h"
#include "kvrlib.h"
#include "kvrsalvage.h"

namespace kvr::salvage {
namespace {

constexpr int kBlockWords = KVRH_BLOCK_WORDS;
constexpr int kBlockBytes = KVRH_BLOCK_BYTES;
constexpr int kHeaderBlocks = KVRH_RECORD_HEADER_BLOCKS;
constexpr int kFirstDirectoryBlock = KVRH_FIRST_DIRECTORY_BLOCK;
constexpr int kEntriesPerBlock = KVRH_ENTRIES_PER_BLOCK;
constexpr int kEntryWords = KVRH_ENTRY_WORDS;
constexpr int kUnitSlots = 100;

// File header words, counted from 1.
constexpr int kHdrFileType = KVRH_HDR_FILE_TYPE;
constexpr int kHdrOrderTest = KVRH_HDR_ORDER_TEST;
constexpr int kHdrTitleCount = KVRH_HDR_TITLE_COUNT;
constexpr int kHdrTitle = KVRH_HDR_TITLE;
constexpr int kHdrTitleChars = 80;
constexpr int kHdrRecordCount = KVRH_HDR_RECORD_COUNT;
constexpr int kHdrLastBlock = KVRH_HDR_LAST_BLOCK;
constexpr int kHdrDirectoryBlocks = KVRH_HDR_DIRECTORY_BLOCKS;
constexpr int kNextDirectoryBlock = KVRH_DIR_NEXT_BLOCK;

// Numeric record header words, counted from 1.
constexpr int kRecNumber = KVRH_REC_NUMBER;
constexpr int kRecVersion = KVRH_REC_VERSION;
constexpr int kRecFunction = KVRH_REC_FUNCTION;
constexpr int kRecNode1 = KVRH_REC_NODE1;
constexpr int kRecLabel1 = KVRH_REC_LABEL1;
constexpr int kRecNode2 = KVRH_REC_NODE2;
constexpr int kRecLabel2 = KVRH_REC_LABEL2;
constexpr int kRecDataType = KVRH_REC_DATA_TYPE;
constexpr int kRecSpacing = KVRH_REC_SPACING;
constexpr int kRecValueCount = KVRH_REC_VALUE_COUNT;
constexpr int kRecSet = KVRH_REC_SET;

constexpr int kFunctionFile = KVRH_FUNCTION_FILE;
constexpr int kWriteByNumberAndVersion = 3;

using Block = std::vector<int32_t>;

// Word numbers start at 1, hence the shift by one. The index is not checked, so w must lie between
// 1 and 128.
int& W(Block& b, int w) { return b[static_cast<size_t>(w - 1)]; }
int W(const Block& b, int w) { return b[static_cast<size_t>(w - 1)]; }

// The library's byte reversal, the one every byte order goes through.
uint32_t Reversed(uint32_t v) {
  int n = 1, in, out;
  std::memcpy(&in, &v, 4);
  autrvb(&n, &in, &out);
  std::memcpy(&v, &out, 4);
  return v;
}

void ReverseWord(Block& b, int w) {
  int n = 1;
  int in = W(b, w);
  autrvb(&n, &in, &W(b, w));
}

// The damaged file, read block by block; it is never written.
class Source {
 public:
  ~Source() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Open(const char* path) {
    do {
      fd_ = ::open(path, O_RDONLY | O_CLOEXEC);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) return false;
    struct stat st;
    if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    bytes_ = st.st_size;
    return true;
  }
  int64_t bytes() const { return bytes_; }
  int64_t blocks() const { return bytes_ / kBlockBytes; }
  // Block b (from 1) as stored, when the file holds all of it.
  bool Read(int64_t b, Block& out) const {
    out.assign(kBlockWords, 0);
    return ReadRun(b, 1, out.data());
  }
  // n blocks from b on into words, when the file holds all of them.
  bool ReadRun(int64_t b, int64_t n, int32_t* words) const {
    if (b < 1 || n < 0 || b + n - 1 > blocks()) return false;
    char* p = reinterpret_cast<char*>(words);
    int64_t left = n * kBlockBytes, at = (b - 1) * kBlockBytes;
    while (left > 0) {
      const int64_t got = ReadAt(p, left, at);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      p += got;
      at += got;
      left -= got;
    }
    return true;
  }

 private:
  // Up to n bytes at offset at, as pread reads them: -1 on a failure.
  int64_t ReadAt(char* p, int64_t n, int64_t at) const {
#ifdef _WIN32
    OVERLAPPED ov{};
    ov.Offset = static_cast<DWORD>(static_cast<uint64_t>(at) & 0xffffffffu);
    ov.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(at) >> 32);
    DWORD got = 0;
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd_));
    const DWORD want = static_cast<DWORD>(std::min<int64_t>(n, int64_t{1} << 30));
    if (!ReadFile(h, p, want, &got, &ov)) {
      return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    }
    return got;
#else
    return ::pread(fd_, p, static_cast<size_t>(n), at);
#endif
  }

  int fd_ = -1;
  int64_t bytes_ = 0;
};

// The data type gives the words for the value itself and spacing 0 or 2 adds one more word per
// value. Type 5 with spacing 2 takes 2 + 1 = 3 words; type 2 with spacing 1 takes 1.
int WordsPerValue(int data_type, int spacing) {
  int per = 0;
  if (data_type == 2 || data_type == 4) per = 1;
  if (data_type >= 5 && data_type <= 8) per = 2;
  if (spacing == 0 || spacing == 2) per += 1;
  return per;
}

// Element data words of a header, or -1 when it declares none that the
// library would store.
int64_t DataWords(const Block& h) {
  const int per = WordsPerValue(W(h, kRecDataType), W(h, kRecSpacing));
  // The count is widened to 64 bits so that the product cannot overflow. 1,000,000,000 values of 3
  // words give 3,000,000,000, which is above INT_MAX and yields -1.
  const int64_t n = W(h, kRecValueCount);
  if (per == 0 || n < 1) return -1;
  const int64_t words = n * per;
  return words > INT_MAX ? -1 : words;
}

// Rounds the data up to whole blocks and adds the two header blocks. 128 words need 1 + 2 = 3
// blocks and 129 words need 2 + 2 = 4. The argument must not be the -1 that DataWords can return.
int64_t NeededBlocks(int64_t words) {
  return (words + kBlockWords - 1) / kBlockWords + kHeaderBlocks;
}

// A record as found: where, under which number and key, and how.
struct Found {
  int number = 0;
  int64_t first_block = 0;
  int64_t reserved = 0;        // blocks the entry reserves; 0 from a search
  // Holds node 1, label 1, node 2, label 2 and version, in the order of words 4 to 8 of a
  // directory entry. Load compares it with the header, and Write hands it to the library.
  int key[5] = {0, 0, 0, 0, 0};
  bool from_directory = false;
};

// Carries one salvage from start to end; Run sets the order. ReadHeader settles the byte order
// that the later steps need, WalkChain and then Search collect candidates in found_, and Write
// passes each one through Load before storing it. The object adds to found_, claimed_ and the
// caller's result as it goes, so it serves for one Run only.
class Salvage {
 public:
  Salvage(kvrs_result& r, kvrs_note note, void* context)
      : r_(r), note_(note), context_(context) {}

  int Run(const char* source, const char* destination, int unit);

 private:
  void LeaveOut(int number, int64_t block, const std::string& why) {
    // The count is kept even when the caller gave no note function.
    ++r_.left_out;
    if (note_ != nullptr) {
      note_(context_, number,
            static_cast<int>(std::min<int64_t>(block, INT_MAX)), why.c_str());
    }
  }
  void ReadHeader();
  void WalkChain();
  void Search();
  bool PlausibleHeader(const Block& h, int64_t b) const;
  void ToMachineOrderNumeric(Block& h) const;
  void ToMachineOrderDirectory(Block& d) const;
  // Reads and checks a found record; false (reported) when it is left out.
  bool Load(const Found& f, Block& header, Block& text,
            std::vector<int32_t>& data);
  int Write(const char* destination, int unit);

  kvrs_result& r_;
  kvrs_note note_;
  void* context_;
  Source src_;
  // Set by ReadHeader. If the order test word is unreadable it stays false, and the file is then
  // taken to be in this machine's byte order.
  bool swapped_ = false;
  int file_type_ = 0;
  int directory_blocks_ = 0;
  std::string title_;
  std::vector<Found> found_;
  // Blocks that a surviving directory entry (used or deleted) or the chain
  // itself claims: a search for headers passes over them, so that a
  // deleted record is not brought back where the directory says so.
  std::vector<std::pair<int64_t, int64_t>> claimed_;  // first, count
};

// The two label words hold characters, whose bytes are in the right sequence on either kind of
// machine. Turning them would scramble the text, so they are passed over.
void Salvage::ToMachineOrderNumeric(Block& h) const {
  if (!swapped_) return;
  for (int w = 1; w <= kBlockWords; ++w) {
    if (w != kRecLabel1 && w != kRecLabel2) ReverseWord(h, w);
  }
}

void Salvage::ToMachineOrderDirectory(Block& d) const {
  if (!swapped_) return;
  for (int w = 1; w <= kBlockWords; ++w) {
    const int in_entry = (w - 1) % kEntryWords + 1;
    // Words 5 and 7 of an entry are its labels and stay as stored. The limit of 120 words matters
    // because words 125 and 127 would also count as 5 and 7 in the eight-word rhythm, though they
    // lie past the last entry.
    const bool label = w <= kEntriesPerBlock * kEntryWords &&
                       (in_entry == 5 || in_entry == 7);
    if (!label) ReverseWord(d, w);
  }
}

// Block 1 of src as stored (h) and with every word in this machine's order
// (words), and whether the file is of the other byte order; false when block
// 1 is missing or its order-test word is neither 1 nor 1 reversed.
bool ReadFileHeader(const Source& src, Block& h, Block& words, bool& swapped) {
  if (!src.Read(1, h)) return false;
  if (W(h, kHdrOrderTest) == 1) {
    swapped = false;
  } else if (static_cast<uint32_t>(W(h, kHdrOrderTest)) == Reversed(1)) {
    swapped = true;
  } else {
    return false;
  }
  // Text runs stay as stored in h; every word of `words` is turned.
  words = h;
  if (swapped) {
    for (int w = 1; w <= kBlockWords; ++w) ReverseWord(words, w);
  }
  return true;
}

void Salvage::ReadHeader() {
  Block h, words;
  if (!ReadFileHeader(src_, h, words, swapped_)) return;
  r_.header_sound = 1;
  r_.header_last_block = W(words, kHdrLastBlock);
  r_.header_records = W(words, kHdrRecordCount);
  file_type_ = W(words, kHdrFileType);
  directory_blocks_ = W(words, kHdrDirectoryBlocks);
  const int count = std::clamp(W(words, kHdrTitleCount), 0, kHdrTitleChars);
  title_.assign(reinterpret_cast<const char*>(&W(h, kHdrTitle)),
                static_cast<size_t>(count));
}

void Salvage::WalkChain() {
  std::set<int64_t> visited;
  int64_t block = kFirstDirectoryBlock;
  int read = 0;
  Block d;
  while (true) {
    // Following a link back to a block already read, or past the end of the file, ends the walk
    // without setting chain_sound, and Run then starts the search.
    if (!visited.insert(block).second || !src_.Read(block, d)) return;
    claimed_.emplace_back(block, 1);
    ToMachineOrderDirectory(d);
    ++read;
    for (int k = 0; k < kEntriesPerBlock; ++k) {
      // Entry k starts at word 8k + 1, so the last one, k = 14, covers words 113 to 120.
      const int* e = &W(d, k * kEntryWords + 1);
      if (e[0] == 0) {  // never used: the directory ends here
        // The chain counts as sound if the number of directory blocks read equals the header's
        // count. Without a sound header there is no count to compare with, and reaching the end is
        // enough.
        r_.chain_sound = r_.header_sound == 0 || read == directory_blocks_;
        return;
      }
      const int64_t first = e[1], count = e[2];
      // Entries that point into the first three blocks or reserve nothing claim no blocks, yet
      // they still go into found_ if in use, so that Load can report them.
      if (first > kFirstDirectoryBlock && count > 0) {
        claimed_.emplace_back(first, count);
      }
      if (e[0] < 0) continue;  // deleted
      Found f;
      f.number = e[0];
      f.first_block = first;
      f.reserved = count;
      std::copy(e + 3, e + 8, f.key);
      f.from_directory = true;
      found_.push_back(f);
    }
    const int64_t next = W(d, kNextDirectoryBlock);
    if (next == 0) {
      r_.chain_sound = r_.header_sound == 0 || read == directory_blocks_;
      return;
    }
    // A sound chain climbs: directory blocks are only ever appended.
    if (next <= block) return;
    block = next;
  }
}

// A block met by chance may hold data or text, so the fields must all fall in believable ranges
// and the whole record must fit in the file. At b = 10 with 300 data words the record needs 3 + 2
// = 5 blocks, so the file must reach block 14.
bool Salvage::PlausibleHeader(const Block& h, int64_t b) const {
  if (W(h, kRecNumber) < 1 || W(h, kRecVersion) < 0) return false;
  if (W(h, kRecFunction) < 0 || W(h, kRecFunction) > 36) return false;
  if (W(h, kRecNode1) < 0 || W(h, kRecNode2) < 0) return false;
  const int dtype = W(h, kRecDataType), spacing = W(h, kRecSpacing);
  if (dtype != 2 && dtype != 5 && dtype != 7) return false;
  if (spacing < 0 || spacing > 2) return false;
  const int64_t words = DataWords(h);
  return words > 0 && b + NeededBlocks(words) - 1 <= src_.blocks();
}

// Walks the file upwards beside the sorted list of claimed runs, so one pass over each is enough.
// h must be in machine order before PlausibleHeader sees it.
void Salvage::Search() {
  std::vector<std::pair<int64_t, int64_t>> runs = claimed_;
  std::sort(runs.begin(), runs.end());
  std::set<int> numbers;
  for (const Found& f : found_) numbers.insert(f.number);
  size_t next_run = 0;
  Block h;
  // A record has at least two header blocks, so the last block of the file cannot start one.
  for (int64_t b = kFirstDirectoryBlock + 1; b + 1 <= src_.blocks(); ++b) {
    while (next_run < runs.size() &&
           runs[next_run].first + runs[next_run].second <= b) {
      ++next_run;
    }
    if (next_run < runs.size() && runs[next_run].first <= b) {
      // Moves to the last block of the claimed run; the loop's own step then goes past it. For a
      // run of 5 blocks from block 10, b becomes 14 and the next block looked at is 15.
      b = runs[next_run].first + runs[next_run].second - 1;
      continue;
    }
    if (!src_.Read(b, h)) break;
    ToMachineOrderNumeric(h);
    if (!PlausibleHeader(h, b)) continue;
    Found f;
    f.number = W(h, kRecNumber);
    f.first_block = b;
    f.key[0] = W(h, kRecNode1);
    f.key[1] = W(h, kRecLabel1);
    f.key[2] = W(h, kRecNode2);
    f.key[3] = W(h, kRecLabel2);
    f.key[4] = W(h, kRecVersion);
    if (!numbers.insert(f.number).second) {
      LeaveOut(f.number, b,
               "a record header found outside the directory repeats a record "
               "number that the directory lists");
      continue;
    }
    found_.push_back(f);
    // Skips the accepted record's text and data blocks, so that values inside it are not mistaken
    // for another header.
    b += NeededBlocks(DataWords(h)) - 1;
  }
}

bool Salvage::Load(const Found& f, Block& header, Block& text,
                   std::vector<int32_t>& data) {
  const std::string at = "block " + std::to_string(f.first_block);
  if (f.first_block <= kFirstDirectoryBlock) {
    LeaveOut(f.number, f.first_block,
             "its directory entry points into the file's own first blocks");
    return false;
  }
  if (!src_.Read(f.first_block, header) ||
      !src_.Read(f.first_block + 1, text)) {
    LeaveOut(f.number, f.first_block,
             "its headers lie past the end of the file (" +
                 std::to_string(src_.blocks()) + " whole blocks)");
    return false;
  }
  ToMachineOrderNumeric(header);
  const int64_t words = DataWords(header);
  if (words < 0) {
    LeaveOut(f.number, f.first_block,
             "its header at " + at + " declares no values the library keeps");
    return false;
  }
  if (W(header, kRecNumber) != f.number) {
    LeaveOut(f.number, f.first_block,
             "its header at " + at + " names record " +
                 std::to_string(W(header, kRecNumber)));
    return false;
  }
  const int key[5] = {W(header, kRecNode1), W(header, kRecLabel1),
                      W(header, kRecNode2), W(header, kRecLabel2),
                      W(header, kRecVersion)};
  if (!std::equal(key, key + 5, f.key)) {
    LeaveOut(f.number, f.first_block,
             "its header's coordinates or version differ from its directory "
             "entry");
    return false;
  }
  const int64_t needed = NeededBlocks(words);
  if (f.reserved != 0 && needed > f.reserved) {
    LeaveOut(f.number, f.first_block,
             "its header asks for more blocks than its entry reserves");
    return false;
  }
  const int64_t data_blocks = needed - kHeaderBlocks;
  if (f.first_block + needed - 1 > src_.blocks()) {
    LeaveOut(f.number, f.first_block,
             "its values run past the end of the file (they need blocks up "
             "to " + std::to_string(f.first_block + needed - 1) + ", the "
             "file holds " + std::to_string(src_.blocks()) + ")");
    return false;
  }
  data.assign(static_cast<size_t>(data_blocks * kBlockWords), 0);
  if (!src_.ReadRun(f.first_block + kHeaderBlocks, data_blocks, data.data())) {
    LeaveOut(f.number, f.first_block, "its values could not be read");
    return false;
  }
  // In pieces whose word counts fit the routine's int.
  for (size_t from = 0; swapped_ && from < data.size();) {
    int n = static_cast<int>(std::min<size_t>(data.size() - from, 1u << 30));
    autrvb(&n, data.data() + from, data.data() + from);
    from += static_cast<size_t>(n);
  }
  data.resize(static_cast<size_t>(words));
  return true;
}

// The library's numbering of function records, changed while the copy is
// written so that each record keeps its set number (header word 125) and
// measurement number (word 124) instead of taking the next free ones, and
// put back as it was afterwards: the calling process may rely on its own
// settings.
class KeepNumbers {
 public:
  KeepNumbers()
      : fixed_set_(setflg[0]), set_(setrcn[0]), given_measurement_(meaflg[0]) {
    meaflg[0] = 1;
  }
  ~KeepNumbers() {
    meaflg[0] = given_measurement_;
    setflg[0] = fixed_set_;
    setrcn[0] = set_;
  }
  KeepNumbers(const KeepNumbers&) = delete;
  KeepNumbers& operator=(const KeepNumbers&) = delete;

  // The next record is written with set number `set` (0: none).
  static int UseSet(int set) {
    int ftype = kFunctionFile, onoff = set > 0 ? 1 : 0, number = set;
    int status = 0;
    kvrssr(&ftype, &onoff, &number, &status);
    return status;
  }

 private:
  int fixed_set_, set_, given_measurement_;
};

// A unit number that no open file of this process uses.
int FreeUnit() {
  std::set<int> used;
  for (int i = 0; i < kUnitSlots; ++i) used.insert(kvrlun[i]);
  int unit = 7001;
  while (used.count(unit) != 0) ++unit;
  return unit;
}

// The copy is written through the fixed calls, not a handle: it keeps each
// record's number, version, set and measurement numbers (kvrfuw mode 3 and
// the set numbering of kvrssr), which kvrh_write, giving the next number
// and version, does not; the damaged file itself is read by pread, since
// every open of the library checks what a damaged file may not pass.
int Salvage::Write(const char* destination, int unit) {
  struct stat st;
  if (::lstat(destination, &st) == 0) return KVRS_DESTINATION_EXISTS;
  if (unit == 0) unit = FreeUnit();
  int ftype = kFunctionFile, status = 0;
  kvropn(&ftype, &unit, destination, &status);
  if (status != 0) {
    int ignored = 0;
    kvrclo(&unit, destination, &ignored);
    r_.library_status = status;
    return KVRS_DESTINATION_FAILED;
  }
  if (!title_.empty()) {
    int code = KVRH_ATTR_TITLE;
    kvrstc(&code, &unit, title_.data(), static_cast<int>(title_.size()),
           &status);
  }
  std::sort(found_.begin(), found_.end(), [](const Found& a, const Found& b) {
    return a.number < b.number;
  });
  Block header, text;
  std::vector<int32_t> data;
  int last_number = 0;
  KeepNumbers keep;
  for (const Found& f : found_) {
    if (f.number == last_number) {
      LeaveOut(f.number, f.first_block,
               "the directory lists its record number twice");
      continue;
    }
    if (!Load(f, header, text, data)) continue;
    status = KeepNumbers::UseSet(W(header, kRecSet));
    if (status != 0) {
      LeaveOut(f.number, f.first_block,
               "its set number " + std::to_string(W(header, kRecSet)) +
                   " cannot be kept (status " + std::to_string(status) + ")");
      continue;
    }
    int mode = kWriteByNumberAndVersion, number = f.number;
    int key[5];
    std::copy(f.key, f.key + 5, key);
    int range[2] = {0, 0};
    kvrfuw(&unit, &mode, &number, key, range, header.data(), text.data(),
           reinterpret_cast<float*>(data.data()), &status);
    if (status != 0) {
      LeaveOut(f.number, f.first_block,
               "the library refused to write it (status " +
                   std::to_string(status) + ")");
      continue;
    }
    last_number = f.number;
    ++r_.recovered;
  }
  kvrclo(&unit, destination, &status);
  if (status != 0) {
    r_.library_status = status;
    return KVRS_DESTINATION_FAILED;
  }
  return KVRS_OK;
}

int Salvage::Run(const char* source, const char* destination, int unit) {
  if (!src_.Open(source)) return KVRS_SOURCE_UNREADABLE;
  r_.file_bytes = src_.bytes();
  r_.file_blocks = src_.blocks();
  ReadHeader();
  // The file type is judged only when the header is sound; with a damaged header the salvage goes
  // ahead and relies on the checks of each record.
  if (r_.header_sound && file_type_ != kFunctionFile) {
    return KVRS_NOT_FUNCTION_FILE;
  }
  // Either sign is enough: a size that is not a multiple of 512 bytes, or a sound header naming a
  // last block beyond those present.
  r_.truncated = src_.bytes() % kBlockBytes != 0 ||
                 (r_.header_sound && r_.header_last_block > src_.blocks());
  WalkChain();
  // A directory block destroyed to zeros looks like the chain's sound end;
  // the header's record count tells it apart.
  if (r_.header_sound &&
      static_cast<int64_t>(found_.size()) < r_.header_records) {
    r_.chain_sound = 0;
  }
  // With a sound chain the directory is taken as complete and no search is made.
  if (!r_.chain_sound) Search();
  return Write(destination, unit);
}

// The sentence for a file that holds `blocks` whole blocks of the
// `last_block` its header counts.
std::string TruncationSentence(int64_t blocks, int64_t last_block) {
  return "the file is truncated at block " + std::to_string(blocks) + " of " +
         std::to_string(last_block) +
         "; kvr salvage copies the records it still holds";
}

int DescribeTruncation(const char* path, char* text, int size) {
  Source src;
  if (!src.Open(path)) return KVRS_SOURCE_UNREADABLE;
  Block h, words;
  bool swapped = false;
  if (!ReadFileHeader(src, h, words, swapped)) return 0;
  const int64_t last_block = W(words, kHdrLastBlock);
  if (last_block <= src.blocks()) return 0;
  const std::string sentence = TruncationSentence(src.blocks(), last_block);
  if (size > 0) {
    const size_t n = std::min(sentence.size(), static_cast<size_t>(size - 1));
    std::memcpy(text, sentence.data(), n);
    text[n] = '\0';
  }
  return static_cast<int>(sentence.size());
}

}  // namespace
}  // namespace kvr::salvage

extern "C" KVRS_API int kvrs_salvage(const char* source,
                                     const char* destination, int unit,
                                     kvrs_result* result, kvrs_note note,
                                     void* context) {
  if (source == nullptr || destination == nullptr || result == nullptr) {
    return KVRS_BAD_ARGUMENT;
  }
  *result = kvrs_result{};
  // Callers may be C code, which cannot handle C++ exceptions, so a standard exception such as a
  // failed allocation becomes a return code here.
  try {
    kvrnci();
    return kvr::salvage::Salvage(*result, note, context)
        .Run(source, destination, unit);
  } catch (const std::exception&) {
    return KVRS_DESTINATION_FAILED;
  }
}

extern "C" KVRS_API const char* kvrs_strerror(int status) {
  switch (status) {
    case KVRS_OK:
      return "success";
    case KVRS_SOURCE_UNREADABLE:
      return "the damaged file cannot be read";
    case KVRS_NOT_FUNCTION_FILE:
      return "it is not a function file; only function files can be salvaged";
    case KVRS_DESTINATION_EXISTS:
      return "the new file exists already; salvage writes a new file";
    case KVRS_DESTINATION_FAILED:
      return "the new file could not be made or closed";
    case KVRS_BAD_ARGUMENT:
      return "a file name or the result is missing (NULL)";
    default:
      return "libkvrsalvage reported an unexpected status";
  }
}

extern "C" KVRS_API int kvrs_truncation(const char* path, char* text,
                                        int size) {
  if (path == nullptr || (text == nullptr && size > 0) || size < 0) {
    return KVRS_BAD_ARGUMENT;
  }
  try {
    return kvr::salvage::DescribeTruncation(path, text, size);
  } catch (const std::exception&) {
    return KVRS_SOURCE_UNREADABLE;
  }
}
