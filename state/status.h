// Status values reported by the library's routines, under the names of the
// public header (enum kvr_status), so that the library, the kvr program and
// the Python package share one list.  0 is success; each routine's comment
// says which of these it reports.
#ifndef KVR_STATE_STATUS_H_
#define KVR_STATE_STATUS_H_

#include "kvrlib.h"

namespace kvr {

inline constexpr int kOk = KVR_OK;
inline constexpr int kTransferFailed = KVR_TRANSFER_FAILED;
inline constexpr int kDirectoryWriteFailed = KVR_DIRECTORY_WRITE_FAILED;
// Offset added to the record file service's open and create results.
inline constexpr int kOpenStatusOffset = KVR_OPEN_STATUS_OFFSET;
inline constexpr int kNoImageEntry = KVR_NO_IMAGE_ENTRY;
inline constexpr int kOpenForWritingElsewhere = KVR_OPEN_FOR_WRITING_ELSEWHERE;
inline constexpr int kOtherByteOrder = KVR_OTHER_BYTE_ORDER;
inline constexpr int kNewerSeries = KVR_NEWER_SERIES;
inline constexpr int kStampChanged = KVR_STAMP_CHANGED;
inline constexpr int kNoFreeSlot = KVR_NO_FREE_SLOT;

inline constexpr int kBadArgument = KVR_BAD_ARGUMENT;
inline constexpr int kOtherFileType = KVR_OTHER_FILE_TYPE;
inline constexpr int kNotKvrHeader = KVR_NOT_KVR_HEADER;
inline constexpr int kOlderSeries = KVR_OLDER_SERIES;
inline constexpr int kOpenedFromDisk = KVR_OPENED_FROM_DISK;
inline constexpr int kNoRecord = KVR_NO_RECORD;
inline constexpr int kRecordExists = KVR_RECORD_EXISTS;
inline constexpr int kUnitNotOpen = KVR_UNIT_NOT_OPEN;
inline constexpr int kBadSettings = KVR_BAD_SETTINGS;
inline constexpr int kImageTooSmall = KVR_IMAGE_TOO_SMALL;
inline constexpr int kDirectoryNotLoaded = KVR_DIRECTORY_NOT_LOADED;
inline constexpr int kNoImageMemory = KVR_NO_IMAGE_MEMORY;
inline constexpr int kImageTableFailed = KVR_IMAGE_TABLE_FAILED;
inline constexpr int kProtected = KVR_PROTECTED;
inline constexpr int kNegativeNode = KVR_NEGATIVE_NODE;
inline constexpr int kCoordinateTooLong = KVR_COORDINATE_TOO_LONG;
inline constexpr int kFreeFormatFailed = KVR_FREE_FORMAT_FAILED;
inline constexpr int kFreeFormatFailedMode1 = KVR_FREE_FORMAT_FAILED_MODE1;
inline constexpr int kRefused = KVR_REFUSED;
inline constexpr int kNotMatrixRecord = KVR_NOT_MATRIX_RECORD;
inline constexpr int kNoField2062 = KVR_NO_FIELD_2062;
inline constexpr int kOlderLevel = KVR_OLDER_LEVEL;
inline constexpr int kStepNotPositive = KVR_STEP_NOT_POSITIVE;
inline constexpr int kTimeStampRange = KVR_TIME_STAMP_RANGE;

// Status of a header field value that breaks its rule.
constexpr int FieldStatus(int field) { return KVR_FIELD_STATUS_BASE - field; }
static_assert(FieldStatus(71) == kStepNotPositive);
static_assert(FieldStatus(2050) == kTimeStampRange);

}  // namespace kvr

#endif  // KVR_STATE_STATUS_H_
