// Words of the file header block (block 1), counted from 1.
#ifndef KVR_STATE_FILE_HEADER_H_
#define KVR_STATE_FILE_HEADER_H_

namespace kvr {

inline constexpr int kHdrMarker = 1;           // -1
inline constexpr int kHdrVersion = 2;          // writer's format version
inline constexpr int kHdrRevision = 3;         // writer's format revision
inline constexpr int kHdrFileType = 4;
inline constexpr int kHdrOrderTest = 5;        // 1 in the file's byte order
inline constexpr int kHdrLevel = 6;            // writer's format level
inline constexpr int kHdrTitleCount = 7;       // attribute 4001
inline constexpr int kHdrTitle = 8;            // 20 words of text
inline constexpr int kHdrProtected = 28;       // attribute 4051
inline constexpr int kHdrCreationDate = 29;    // 3 words of text
inline constexpr int kHdrCreationTime = 32;    // 2 words of text
inline constexpr int kHdrText4005Count = 34;
inline constexpr int kHdrText4005 = 35;        // 5 words of text
inline constexpr int kHdrChangeDate = 40;      // 3 words of text
inline constexpr int kHdrChangeTime = 43;      // 2 words of text
inline constexpr int kHdrText4007Count = 45;
inline constexpr int kHdrText4007 = 46;        // 5 words of text
inline constexpr int kHdrStampDate = 51;       // 3 words of text
inline constexpr int kHdrStampTime = 54;       // 2 words of text
inline constexpr int kHdrByteOrder = 115;      // 1: big-endian creator
inline constexpr int kHdrNumberFormat = 116;   // 1
inline constexpr int kHdrBitsPerWord = 117;    // 32
inline constexpr int kHdrDirEntries = 120;     // 15
inline constexpr int kHdrEntryWords = 121;     // 8
inline constexpr int kHdrHighestMeasurement = 124;
inline constexpr int kHdrHighestSet = 125;
inline constexpr int kHdrRecordCount = 126;
inline constexpr int kHdrLastBlock = 127;
inline constexpr int kHdrDirectoryBlocks = 128;

// The runs of header words that hold text: first word and word count.
struct WordRun {
  int first;
  int count;
};
inline constexpr WordRun kHeaderTextRuns[] = {
    {8, 20}, {29, 5}, {35, 10}, {46, 10}};

// Blocks of every file.
inline constexpr int kHeaderBlock = 1;
inline constexpr int kTextBlock = 2;
inline constexpr int kFirstDirectoryBlock = 3;

// True when this machine stores words most significant byte first, as the
// host services tell it (the value header word 115 gets).
bool MachineBigEndianFlag();

// File types that can be opened: 1 and 3 to 9.
bool OpenableFileType(int ftype);

// The check of kvrvld: 0, -1 (type not openable), -2 (other file type), -3
// (no KVR header), -4 and -1000 (older series, older level), 19 (the other
// byte order) or 20 (newer series).  hdr is not changed.
int ValidateHeader(int ftype, const int* hdr);

// The current local date (DD-MMM-YY) and time (HH:MM:SS) packed into three
// words each; a text the host cannot make packs as blanks.
void PackDateTime(int* date_words, int* time_words);

// Builds the first three blocks of a new file of type ftype into hdr, txt
// and dir (nwords words each, at least 128: a smaller nwords is refused
// with -1 before anything is written) and writes them as blocks 1 to 3.
// The file's memory image, when it has one, receives the header and the
// empty directory and is marked loaded.  Returns 0 or the first failed
// write's status.
int WriteNewFileHeader(int unit, int ftype, int nwords, int ndirent,
                       int nentwords, int* hdr, int* txt, int* dir);

}  // namespace kvr

#endif  // KVR_STATE_FILE_HEADER_H_
