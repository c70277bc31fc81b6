// Status values reported by the library's routines.  0 is success; each
// routine's comment says which of these it reports.
#ifndef KVR_STATE_STATUS_H_
#define KVR_STATE_STATUS_H_

namespace kvr {

inline constexpr int kOk = 0;
// Element data transfer failed; in directory access, reading a header or
// directory block failed.
inline constexpr int kTransferFailed = 1;
// Directory access: writing a directory or header block, or extending the
// file, failed.
inline constexpr int kDirectoryWriteFailed = 2;
// Offset added to the record file service's open and create results.
inline constexpr int kOpenStatusOffset = 6;
inline constexpr int kNoImageEntry = 5;
// Open: another open of the file holds it for writing (the record file
// service's lock status 12 plus the open offset); the file is not opened.
inline constexpr int kOpenForWritingElsewhere = 18;
inline constexpr int kOtherByteOrder = 19;
inline constexpr int kNewerSeries = 20;
inline constexpr int kStampChanged = 26;
inline constexpr int kNoFreeSlot = 40;

inline constexpr int kBadArgument = -1;
inline constexpr int kOtherFileType = -2;
inline constexpr int kNotKvrHeader = -3;
inline constexpr int kOlderSeries = -4;
inline constexpr int kOpenedFromDisk = -5;
inline constexpr int kNoRecord = -6;
inline constexpr int kRecordExists = -7;
inline constexpr int kUnitNotOpen = -8;
inline constexpr int kBadSettings = -10;
inline constexpr int kImageTooSmall = -11;  // entry without image, or too small
inline constexpr int kDirectoryNotLoaded = -12;
inline constexpr int kNoImageMemory = -13;
inline constexpr int kImageTableFailed = -15;
inline constexpr int kProtected = -22;
inline constexpr int kNegativeNode = -25;
inline constexpr int kCoordinateTooLong = -26;
inline constexpr int kFreeFormatFailed = -27;
inline constexpr int kFreeFormatFailedMode1 = -28;
// A block run asked for blocks 1 to 3; a run of values written into a
// stored record whose header differs.
inline constexpr int kRefused = -29;
inline constexpr int kNotMatrixRecord = -30;
inline constexpr int kNoField2062 = -31;
inline constexpr int kOlderLevel = -1000;
inline constexpr int kStepNotPositive = -10071;
inline constexpr int kTimeStampRange = -12050;

// Status of a header field value that breaks its rule: -10000 - field.
constexpr int FieldStatus(int field) { return -10000 - field; }

}  // namespace kvr

#endif  // KVR_STATE_STATUS_H_
