"""The format's constants that the package reads words by, under the names
of include/kvrh.h without its KVRH_ prefix (a test holds each against the
header).  Word positions count from 1, as the format's tables do."""

BLOCK_WORDS = 128
BLOCK_BYTES = 512
ENTRIES_PER_BLOCK = 15
ENTRY_WORDS = 8
RECORD_HEADER_BLOCKS = 2

FUNCTION_FILE = 1
EVENLY_SPACED = 1

# Words of the file header (block 1).
HDR_RECORD_COUNT = 126
HDR_LAST_BLOCK = 127
HDR_DIRECTORY_BLOCKS = 128

# Words of a function record's numeric header.
REC_FUNCTION = 5
REC_DATA_TYPE = 12
REC_SPACING = 13
REC_VALUE_COUNT = 14
REC_CHARACTERISTICS = 15
REC_STEP = 98
REC_START = 99

# Codes of the file attributes.
ATTR_TITLE = 4001
ATTR_TEXT = 4002
ATTR_SHORT_TEXT_1 = 4005
ATTR_CREATED = 4006
ATTR_SHORT_TEXT_2 = 4007
ATTR_CHANGED = 4008
ATTR_PROTECTION = 4051
ATTR_FILE_TYPE = 4054
ATTR_NEXT_SET = 4055
ATTR_RECORDS = 4056
ATTR_NEXT_MEASUREMENT = 4057
