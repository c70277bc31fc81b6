// The file header block: the first three blocks of a new file, the check of
// a header read from disk, and the date and time stamp.
#ifndef KVR_FILE_FILE_HEADER_H_
#define KVR_FILE_FILE_HEADER_H_

namespace kvr {

// True when this machine stores words most significant byte first, as the
// host services tell it (the value header word 115 gets).
bool MachineBigEndianFlag();

// File types that can be opened: 1 and 3 to 9.
bool OpenableFileType(int ftype);

// The check of kvrvld: kOk, kBadArgument (type not openable), kOtherFileType,
// kNotKvrHeader, kOlderSeries and kOlderLevel (older series, older level),
// kOtherByteOrder or kNewerSeries.  hdr is not changed.
int ValidateHeader(int ftype, const int* hdr);

// Builds the first three blocks of a new file of type ftype into hdr, txt and
// dir (nwords words each, at least 128: a smaller nwords is refused with
// kBadArgument before anything is written) and writes them as blocks 1 to 3.
// The file's memory image, when it has one, receives the header and the empty
// directory and is marked loaded.  Returns kOk or the first failed write's
// status.
int WriteNewFileHeader(int unit, int ftype, int nwords, int ndirent,
                       int nentwords, int* hdr, int* txt, int* dir);

}  // namespace kvr

#endif  // KVR_FILE_FILE_HEADER_H_
