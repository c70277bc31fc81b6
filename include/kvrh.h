/*
 * kvrh.h - handle-based C calls of libkvrlib, for new C programs.
 *
 * Beside the fixed interface of kvrlib.h, this header offers calls that take
 * values and buffers with their capacities: every routine that writes into a
 * caller's buffer is told its capacity and never writes past it; a text
 * written is always NUL-terminated when the capacity is at least 1.  The
 * header compiles as C99 and as C++; it can be included with kvrlib.h or
 * alone.
 *
 * Statuses: 0 (KVRH_OK) is success.  The statuses of enum kvrh_status are
 * this header's own, disjoint from the numbers of kvrlib.h; a failure that
 * has no status of its own here (such as -6, no such record) is reported
 * with the library's status, as kvrlib.h describes it.  kvrh_strerror gives
 * a sentence for either, from the one table of the library that every host
 * shows.
 *
 * Texts are UTF-8 unless a call says otherwise.
 */
#ifndef KVRH_H
#define KVRH_H

#include <stddef.h>
#include <stdint.h>

#ifndef KVR_API
#if defined(_WIN32) && defined(KVRLIB_BUILDING)
#define KVR_API __declspec(dllexport)
#elif defined(_WIN32) && !defined(KVRLIB_STATIC)
#define KVR_API __declspec(dllimport)
#elif defined(KVRLIB_BUILDING)
#define KVR_API __attribute__((visibility("default")))
#else
#define KVR_API
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------
 * Statuses of this header's calls (besides the library's own).
 * ---------------------------------------------------------------------- */

enum kvrh_status {
  KVRH_OK = 0,
  /* A buffer's capacity is too small for what the call would write. */
  KVRH_TOO_SMALL = -20001,
  /* A code (quantity, function kind, axis) names nothing known. */
  KVRH_UNKNOWN_CODE = -20002,
  /* A pointer argument that must not be NULL is NULL. */
  KVRH_NULL_ARGUMENT = -20003,
  /* The handle is NULL or names no open file (closed already, or never
   * returned by kvrh_open). */
  KVRH_BAD_HANDLE = -20004,
  /* The mode of kvrh_open is none of "r", "r+", "x" and "a". */
  KVRH_BAD_MODE = -20005,
  /* A write on a file opened with mode "r". */
  KVRH_READ_ONLY = -20006,
  /* kvrh_open: there is no file of that name. */
  KVRH_NO_SUCH_FILE = -20007,
  /* kvrh_open with mode "x": a file of that name exists already. */
  KVRH_EXISTS = -20008,
  /* kvrh_open: the file may not be opened as the mode asks (permissions, not a
   * regular file, or read-only for mode "r+"). */
  KVRH_NO_ACCESS = -20009,
  /* kvrh_open: no unit number is free for the file. */
  KVRH_NO_UNIT = -20010,
  /* A coordinate text that is no node number followed by a direction label,
   * such as "17Y+". */
  KVRH_BAD_COORDINATE = -20011,
  /* kvrh_open: the file is shorter than one block. */
  KVRH_SHORT_FILE = -20012,
  /* Memory for the call's own work could not be had; nothing was changed. */
  KVRH_NO_MEMORY = -20013,
};

/* ------------------------------------------------------------------------
 * The format.
 *
 * A KVR file is blocks of 128 words of 32 bits (512 bytes), block b at
 * byte 512 (b - 1).  Word positions count from 1, as the format's tables
 * count them.  These are the constants that the library itself is built
 * on; a host that reads words of a block takes them from here.
 * ---------------------------------------------------------------------- */

#define KVRH_BLOCK_WORDS 128
#define KVRH_BLOCK_BYTES 512

/* The blocks that every file begins with. */
#define KVRH_HEADER_BLOCK 1           /* the file header */
#define KVRH_TEXT_BLOCK 2             /* the file's long text */
#define KVRH_FIRST_DIRECTORY_BLOCK 3  /* the directory chain starts here */

/* File types (word 4 of the file header).  The handle calls serve function
 * files; kvropo opens types 1 and 3 to 9. */
#define KVRH_FUNCTION_FILE 1

/* Words of the file header (block 1). */
#define KVRH_HDR_MARKER 1              /* -1 */
#define KVRH_HDR_VERSION 2             /* writer's format version */
#define KVRH_HDR_REVISION 3            /* writer's format revision */
#define KVRH_HDR_FILE_TYPE 4
#define KVRH_HDR_ORDER_TEST 5          /* 1 in the file's byte order */
#define KVRH_HDR_LEVEL 6               /* writer's format level */
#define KVRH_HDR_TITLE_COUNT 7         /* characters of the title */
#define KVRH_HDR_TITLE 8               /* 20 words of text */
#define KVRH_HDR_PROTECTED 28          /* 1: no record may be written */
#define KVRH_HDR_BYTE_ORDER 115        /* 1: written by a big-endian machine */
#define KVRH_HDR_ENTRIES_PER_BLOCK 120 /* 15 */
#define KVRH_HDR_ENTRY_WORDS 121       /* 8 */
#define KVRH_HDR_HIGHEST_MEASUREMENT 124
#define KVRH_HDR_HIGHEST_SET 125
#define KVRH_HDR_RECORD_COUNT 126      /* records in use */
#define KVRH_HDR_LAST_BLOCK 127        /* the last block in use */
#define KVRH_HDR_DIRECTORY_BLOCKS 128  /* blocks of the directory chain */

/* A directory block: 15 entries of 8 words, word 128 the next block of the
 * chain (0 in the last). */
#define KVRH_ENTRIES_PER_BLOCK 15
#define KVRH_ENTRY_WORDS 8
#define KVRH_DIR_NEXT_BLOCK 128
/* Words of a directory entry; words 4 to 8 are the record's key. */
#define KVRH_ENTRY_RECORD_NUMBER 1     /* > 0 in use, < 0 deleted, 0 unused */
#define KVRH_ENTRY_FIRST_BLOCK 2
#define KVRH_ENTRY_BLOCK_COUNT 3
#define KVRH_ENTRY_NODE1 4
#define KVRH_ENTRY_LABEL1 5            /* text */
#define KVRH_ENTRY_NODE2 6
#define KVRH_ENTRY_LABEL2 7            /* text */
#define KVRH_ENTRY_VERSION 8

/* Words of a function record's numeric header (field numbers in
 * brackets); its blocks are the numeric header, the text header and then
 * the values. */
#define KVRH_RECORD_HEADER_BLOCKS 2
#define KVRH_REC_NUMBER 1              /* [1] */
#define KVRH_REC_VERSION 2             /* [2] */
#define KVRH_REC_FUNCTION 5            /* [51] function kind */
#define KVRH_REC_NODE1 6               /* [52] */
#define KVRH_REC_LABEL1 7              /* [53] text */
#define KVRH_REC_NODE2 9               /* [55] */
#define KVRH_REC_LABEL2 10             /* [56] text */
#define KVRH_REC_DATA_TYPE 12          /* [60] */
#define KVRH_REC_SPACING 13            /* [65] */
#define KVRH_REC_VALUE_COUNT 14        /* [66] */
#define KVRH_REC_CHARACTERISTICS 15    /* words 15 to 34: four of five words */
#define KVRH_REC_STEP 98               /* [1002] real */
#define KVRH_REC_START 99              /* [1003] real */
#define KVRH_REC_MEASUREMENT 124
#define KVRH_REC_SET 125

/* Data types (word 12) and spacing codes (word 13) of a function record. */
#define KVRH_REAL 2
#define KVRH_COMPLEX 5
#define KVRH_REAL_PAIRS 7
#define KVRH_EVENLY_SPACED 1

/* Codes of the file attributes of kvrrfc, kvrrfi, kvrstc and kvrsti. */
#define KVRH_ATTR_TITLE 4001
#define KVRH_ATTR_TEXT 4002
#define KVRH_ATTR_SHORT_TEXT_1 4005
#define KVRH_ATTR_CREATED 4006
#define KVRH_ATTR_SHORT_TEXT_2 4007
#define KVRH_ATTR_CHANGED 4008
#define KVRH_ATTR_PROTECTION 4051
#define KVRH_ATTR_FILE_TYPE 4054
#define KVRH_ATTR_NEXT_SET 4055
#define KVRH_ATTR_RECORDS 4056
#define KVRH_ATTR_NEXT_MEASUREMENT 4057

/* The words of element data that one value of a data type and spacing
 * code takes: the ordinate's words (1 for data types 2 and 4, 2 for 5 to
 * 8, else 0) and one more for the abscissa of spacing codes 0 and 2. */
KVR_API int kvrh_words_per_value(int data_type, int spacing);

/* Bytes that always suffice for the texts of kvrh_unit_text,
 * kvrh_axis_unit and kvrh_axis_name, the terminating NUL included. */
#define KVRH_TEXT_MAX 1024

/* ------------------------------------------------------------------------
 * What a record measures.
 *
 * A function record's numeric header (128 words, as kvrfuh reads it, in the
 * machine's byte order) holds four data characteristics of five words each:
 * a quantity code, a variant (0 translational, 1 rotational, 2 and 3 the
 * squared forms of 0 and 1) and the exponents of length, force and
 * temperature.  Characteristic 1 (words 15-19) describes the abscissa,
 * 2 (words 20-24) the ordinate or its numerator, 3 (words 25-29) the
 * ordinate's denominator, 4 (words 30-34) the z axis.  Word 5 (field 51)
 * holds the function kind.
 *
 * Unit texts are SI: m, N, K, with s for time, Hz for frequency, kg for
 * mass, rpm for rotational speed and rad for the angle of a rotational
 * displacement, velocity or acceleration.  The power of time that the three
 * exponents leave out follows from the quantity: a velocity is m/s, an
 * acceleration m/s².  Factors are multiplied with U+00B7 "·" and powers are
 * superscript digits ("N·m", "m/s²", "m²/s⁴"); with KVRH_ASCII they are "*"
 * and "^n" ("N*m", "m/s^2").  Each divisor follows its own "/" ("N/m²");
 * a dimensionless quantity has the empty text.
 * ---------------------------------------------------------------------- */

/* The name of a quantity code, such as "acceleration" for 12 or "excitation
 * force" for 13; NULL for a code that names no quantity (below 0, above 23,
 * and the unused 4, 7, 10 and 14).  Codes: 0 unknown, 1 general, 2 stress,
 * 3 strain, 5 temperature, 6 heat flux, 8 displacement, 9 reaction force,
 * 11 velocity, 12 acceleration, 13 excitation force, 15 pressure, 16 mass,
 * 17 time, 18 frequency, 19 rpm, 20 order, 21 sound pressure, 22 sound
 * intensity, 23 sound power.  The text is static. */
KVR_API const char *kvrh_quantity_name(int code);

/* The name of a function kind (field 51), such as "time response" for 1 or
 * "frequency response function" for 4; NULL for a code below 0 or above 28.
 * Codes: 0 general, 1 time response, 2 auto spectrum, 3 cross spectrum,
 * 4 frequency response function, 5 transmissibility, 6 coherence, 7 auto
 * correlation, 8 cross correlation, 9 power spectral density, 10 energy
 * spectral density, 11 probability density function, 12 spectrum,
 * 13 cumulative frequency distribution, 14 peaks valley, 15 stress/cycles,
 * 16 strain/cycles, 17 orbit, 18 mode indicator function, 19 force pattern,
 * 20 partial power, 21 partial coherence, 22 eigenvalue, 23 eigenvector,
 * 24 shock response spectrum, 25 finite impulse response filter,
 * 26 multiple coherence, 27 order function, 28 phase compensation.  The text
 * is static. */
KVR_API const char *kvrh_function_name(int code);

/* Flags of the unit calls. */
#define KVRH_ASCII 1 /* "*" and "^n" instead of "·" and superscripts */

/* Writes into buf (capacity cap bytes) the SI unit of the quantity `quantity`
 * whose dimension has the exponents given, taken once (not squared); for
 * example 1, 0, 0 with quantity 12 gives "m/s²", 0, 0, 0 with 12 "rad/s²",
 * -2, 1, 0 with 2 "N/m²", 0, 0, 0 with 18 "Hz".  Statuses: KVRH_OK;
 * KVRH_UNKNOWN_CODE for a quantity without a unit (code 0, and those that
 * kvrh_quantity_name gives NULL), buf then holding ""; KVRH_TOO_SMALL when
 * the text and its NUL need more than cap bytes, buf then holding "" (when
 * cap > 0); KVRH_NULL_ARGUMENT for a NULL buf with cap > 0. */
KVR_API int kvrh_unit_text(int length_exp, int force_exp, int temperature_exp,
                           int quantity, int flags, char *buf, size_t cap);

/* Axes of a function record. */
#define KVRH_AXIS_X 1 /* the abscissa: characteristic 1 */
#define KVRH_AXIS_Y 2 /* the ordinate: characteristic 2 over characteristic 3 */
#define KVRH_AXIS_Z 3 /* the z axis: characteristic 4 */

/* Writes into buf (capacity cap) the unit of an axis of the record whose
 * numeric header is `header` (128 words).  A characteristic's exponents come
 * from its quantity code and variant (code 1: from its words 3 to 5; the
 * squared variants square the unit).  The ordinate is its numerator's unit
 * over its denominator's ("m/s²/N"; a compound divisor in parentheses,
 * "N/(m/s²)"); a denominator of code 0 leaves the numerator's unit alone.
 * Statuses: KVRH_OK; KVRH_UNKNOWN_CODE for an axis other than the three
 * above, or when the axis's quantity (for the ordinate, its numerator or a
 * denominator other than 0) has no unit, buf then holding ""; KVRH_TOO_SMALL
 * and KVRH_NULL_ARGUMENT (also for a NULL header) as for kvrh_unit_text. */
KVR_API int kvrh_axis_unit(const int32_t *header, int axis, int flags,
                           char *buf, size_t cap);

/* Writes into buf (capacity cap) the name of what an axis measures: the
 * quantity name of its characteristic, for the ordinate "numerator /
 * denominator" ("acceleration / excitation force"; the numerator alone when
 * the denominator's code is 0).  A code without a name is written "quantity
 * N" (codes 24 to 36 are valid in a file but unnamed).  Statuses: KVRH_OK;
 * KVRH_UNKNOWN_CODE for an axis other than the three above (buf ""), or
 * when a code has no name (buf holding the text with "quantity N");
 * KVRH_TOO_SMALL and KVRH_NULL_ARGUMENT as for kvrh_unit_text. */
KVR_API int kvrh_axis_name(const int32_t *header, int axis, char *buf,
                           size_t cap);

/* ------------------------------------------------------------------------
 * Files and records through a handle.
 *
 *   kvrh_file *f;
 *   int st = kvrh_open("run1.kvr", "r", &f);
 *   if (st != KVRH_OK) { fprintf(stderr, "%s\n", kvrh_strerror(st)); ... }
 *   ... kvrh_list, kvrh_find, kvrh_read_header, kvrh_read_values ...
 *   kvrh_close(f);
 *
 * The library sets itself up on the first kvrh_open and chooses the unit
 * number of each file from a range far above the small numbers that hosts
 * of kvrlib.h use.  Calls must not overlap (see kvrlib.h); a handle belongs
 * to one thread at a time.  Only function files (file type 1) are handled.
 *
 * A record's numeric header and text header are 128 words each
 * (KVRH_HEADER_WORDS), in the machine's byte order, in the layout of the
 * fixed interface's kvrfuh: word 6 and 7 the first (response) coordinate,
 * 9 and 10 the second (reference) coordinate, 12 the data type (2 real,
 * 5 complex), 13 the spacing code (1 evenly spaced), 14 the number of
 * values, 98 the step.  A record's values are 32-bit floats: per value the
 * ordinate words (1 real, 2 complex: real then imaginary part), preceded by
 * the abscissa when the spacing code is not 1.
 * ---------------------------------------------------------------------- */

#define KVRH_HEADER_WORDS 128

typedef struct kvrh_file kvrh_file;

/* Opens the KVR function file at path and stores its handle in *file (NULL
 * after a failure).  Modes: "r" an existing file, for reading; "r+" an
 * existing file, for reading and writing; "x" a new file, refused when one
 * of that name exists (KVRH_EXISTS), never touching it; "a" an existing file
 * for reading and writing, or a new one when there is none.  Statuses:
 * KVRH_OK; KVRH_BAD_MODE; KVRH_NULL_ARGUMENT; KVRH_NO_SUCH_FILE;
 * KVRH_EXISTS; KVRH_NO_ACCESS; KVRH_NO_UNIT; KVRH_SHORT_FILE; or the
 * library's status of the open (such as -3: no KVR file header, -2: another
 * file type).  Close every handle with kvrh_close. */
KVR_API int kvrh_open(const char *path, const char *mode, kvrh_file **file);

/* Closes the file and frees the handle, also when closing reports a
 * failure.  Statuses: KVRH_OK; KVRH_BAD_HANDLE (nothing happens; a handle
 * closed twice is reported so, not freed twice); or the record file
 * service's status of the close. */
KVR_API int kvrh_close(kvrh_file *file);

/* One row of a listing. */
typedef struct kvrh_entry {
  int32_t number;      /* record number, greater than 0 */
  int32_t version;     /* version of the record's coordinates */
  char response[24];   /* first coordinate as text ("17Y+"), NUL-terminated;
                          "" when the stored words are no coordinate */
  char reference[24];  /* second coordinate as text */
  int32_t first_block; /* where the record lies in the file */
  int32_t block_count; /* blocks reserved for it */
} kvrh_entry;

/* What a file holds, and for a file cut short what it still holds. */
typedef struct kvrh_file_info {
  int64_t records;     /* records the handle serves: in kvrh_list, kvrh_find
                          and the reads */
  int64_t unreadable;  /* entries that the header counts and the handle
                          cannot serve: 0 for a whole file */
  int64_t blocks;      /* whole blocks the file holds */
  int64_t last_block;  /* the header's last block in use */
  int32_t truncated;   /* 1 when blocks < last_block, else 0 */
} kvrh_file_info;

/* Fills *info for the open file.  A file opened with mode "r" that holds
 * fewer blocks than its header counts (a copy cut short, a disk that
 * filled up) is served as far as it reaches: kvrh_list, kvrh_find,
 * kvrh_read_header and kvrh_read_values serve every record whose directory
 * entry and blocks lie inside the file, and info->unreadable counts the
 * entries that they cannot (its records past the cut, and those of
 * directory blocks past it); kvr salvage copies the records served into a
 * sound file.  The calls of kvrlib.h keep reporting such a file as
 * truncated (status 7 of a listing), and a file opened for writing is never
 * served so.  Statuses: KVRH_OK; KVRH_BAD_HANDLE; KVRH_NULL_ARGUMENT; or
 * the library's status of reading the directory's size. */
KVR_API int kvrh_info(kvrh_file *file, kvrh_file_info *info);

/* Lists the file's records in order of record number: *count receives the
 * number of records listed, and the first min(*count, capacity) rows go to
 * entries (which may be NULL when capacity is 0: ask the count first).
 * Statuses: KVRH_OK; KVRH_TOO_SMALL when *count exceeds capacity (the first
 * capacity rows are written); KVRH_BAD_HANDLE; KVRH_NULL_ARGUMENT; or the
 * library's status of the listing (1: the directory is damaged or cannot be
 * read), *count then 0. */
KVR_API int kvrh_list(kvrh_file *file, kvrh_entry *entries, size_t capacity,
                      size_t *count);

/* As kvrh_list, with each row the record's directory entry itself:
 * KVRH_ENTRY_WORDS words (number, first block, block count, the two
 * coordinates' node and label words, version; the words in the machine's
 * byte order, the label words as text), for hosts that keep the words.
 * capacity counts rows; the first min(*count, capacity) rows go to words.
 * Statuses as kvrh_list. */
KVR_API int kvrh_list_entries(kvrh_file *file, int32_t *words,
                              size_t capacity, size_t *count);

/* Lists the records numbered first to last (1 <= first <= last) in order
 * of record number, at most last - first + 1 rows, so that a host that
 * walks a large file range by range holds no more than a range's rows:
 * *count receives the rows listed, the first min(*count, capacity) go to
 * entries.  Statuses: KVRH_OK; KVRH_TOO_SMALL when *count exceeds
 * capacity; KVRH_UNKNOWN_CODE for a range that is none; KVRH_BAD_HANDLE;
 * KVRH_NULL_ARGUMENT; or the library's status of the listing.  Each call
 * reads the directory until it has found last - first + 1 rows or reached
 * its end. */
KVR_API int kvrh_list_range(kvrh_file *file, int32_t first, int32_t last,
                            kvrh_entry *entries, size_t capacity,
                            size_t *count);

/* Finds the record of two coordinates given as text ("17Y+", "1Z+"; lower
 * case is read as upper case) and a version: 0 or more an exact version,
 * -1 the highest, -2 the lowest.  *record receives its number.  Statuses:
 * KVRH_OK; -6 when there is no such record; KVRH_BAD_COORDINATE; KVRH_BAD_HANDLE;
 * KVRH_NULL_ARGUMENT; or the library's status of the lookup. */
KVR_API int kvrh_find(kvrh_file *file, const char *response,
                      const char *reference, int32_t version, int32_t *record);

/* The listing row of record number `record` into *entry.  Statuses:
 * KVRH_OK; -6 when there is no such record; KVRH_BAD_HANDLE;
 * KVRH_NULL_ARGUMENT; or the library's status of the lookup. */
KVR_API int kvrh_entry_of(kvrh_file *file, int32_t record, kvrh_entry *entry);

/* Reads the numeric header and the text header of record number `record`
 * into header (capacity header_cap words) and text_header (text_cap
 * words).  Either may be NULL with a capacity of 0 to skip it.  Statuses:
 * KVRH_OK; KVRH_TOO_SMALL when a capacity is neither 0 with NULL nor at
 * least KVRH_HEADER_WORDS (nothing read); -6 when there is no such record;
 * KVRH_BAD_HANDLE; or the library's status of the read. */
KVR_API int kvrh_read_header(kvrh_file *file, int32_t record, int32_t *header,
                             size_t header_cap, int32_t *text_header,
                             size_t text_cap);

/* Reads all values of record number `record` into values (capacity
 * `capacity` floats); *count receives the number of floats the record holds
 * (words per value times number of values).  values may be NULL with
 * capacity 0, to ask for the count.  Statuses: KVRH_OK; KVRH_TOO_SMALL when
 * the record holds more than capacity floats (nothing read); -6 when there
 * is no such record; KVRH_BAD_HANDLE; KVRH_NULL_ARGUMENT; or the library's
 * status of the read (such as 1 when the values cannot be read, as in a
 * file that ends before them, or -10066 when the header's number of values
 * is out of range).  After a failed read, values may hold part of the
 * record, never more than capacity floats. */
KVR_API int kvrh_read_values(kvrh_file *file, int32_t record, float *values,
                             size_t capacity, size_t *count);

/* Reads values first to first + n - 1 (counted from 1) of record number
 * `record` into values (capacity floats), reading only the blocks that hold
 * them; *count receives the floats of those values (words per value times
 * n).  Statuses: KVRH_OK; KVRH_TOO_SMALL when they take more than capacity
 * floats (nothing read); KVRH_UNKNOWN_CODE when n < 1, first < 1 or the
 * range ends past the record's last value (nothing read); -6 when there is
 * no such record; KVRH_BAD_HANDLE; KVRH_NULL_ARGUMENT; or the library's
 * status of the read. */
KVR_API int kvrh_read_value_range(kvrh_file *file, int32_t record,
                                  int64_t first, int64_t n, float *values,
                                  size_t capacity, size_t *count);

/* Fills header and text_header (capacities in words, at least
 * KVRH_HEADER_WORDS each) with the header of a new record: a time response
 * of 1024 real, evenly spaced values with step 1, coordinates 1X+ and 1X+,
 * version 1.  Statuses: KVRH_OK; KVRH_TOO_SMALL; KVRH_NULL_ARGUMENT. */
KVR_API int kvrh_default_header(int32_t *header, size_t header_cap,
                                int32_t *text_header, size_t text_cap);

/* Sets the two coordinates of a numeric header (capacity header_cap words,
 * at least KVRH_HEADER_WORDS) from their texts, such as "17Y+" and "1Z+";
 * the direction labels are stored in upper case.  Statuses: KVRH_OK;
 * KVRH_BAD_COORDINATE (the header unchanged); KVRH_TOO_SMALL;
 * KVRH_NULL_ARGUMENT. */
KVR_API int kvrh_set_coordinates(int32_t *header, size_t header_cap,
                                 const char *response, const char *reference);

/* Bytes that hold the text of a coordinate with its NUL ("2147483647RZ-"). */
#define KVRH_COORDINATE_ROOM 24

/* The texts of n coordinates in one call, for hosts that show many: words
 * holds 2n words, the node and the label word of each coordinate (as
 * words 6 and 7 of a numeric header, or 4 and 5 of a directory entry hold
 * them), and texts (cap bytes) receives n texts of KVRH_COORDINATE_ROOM
 * bytes each, NUL-terminated, such as "17Y+"; "" for words that are no
 * coordinate.  Statuses: KVRH_OK; KVRH_TOO_SMALL when cap is below n
 * KVRH_COORDINATE_ROOM (nothing written); KVRH_NULL_ARGUMENT for a NULL
 * array with n above 0. */
KVR_API int kvrh_coordinate_texts(const int32_t *words, size_t n, char *texts,
                                  size_t cap);

/* Writes a new record of the file: its numeric header (header_cap words),
 * its text header (text_cap words; NULL with 0 for an empty one) and its
 * values (count floats, at least as many as the header asks for; only those
 * are written).  The record receives the next free record number, stored
 * in *record (may be NULL), and the next version of its coordinates; the
 * header receives both, and its coordinates in normal form, and the text
 * header its creation and write dates.  Statuses: KVRH_OK; KVRH_READ_ONLY;
 * KVRH_TOO_SMALL (a header capacity below KVRH_HEADER_WORDS, or count
 * smaller than the header asks for: nothing written); KVRH_BAD_HANDLE;
 * KVRH_NULL_ARGUMENT; or the library's status of the write (such as -10060
 * for a data type other than 2, 5 or 7, -10066 for a number of values below
 * 1, -10071 for an even spacing without a positive step, -22 for a
 * protected file). */
KVR_API int kvrh_write(kvrh_file *file, int32_t *header, size_t header_cap,
                       int32_t *text_header, size_t text_cap,
                       const float *values, size_t count, int32_t *record);

/* Deletes record number `record`: its entry is marked deleted and the
 * header's count lowered; its blocks are given to later records that fit
 * in them (never while another open holds the file for reading).
 * Statuses: KVRH_OK; KVRH_READ_ONLY; -6 when there is no such record;
 * KVRH_BAD_HANDLE; or the library's status of the delete (such as -22 for
 * a protected file). */
KVR_API int kvrh_delete(kvrh_file *file, int32_t record);

/* A sentence that says what a status means, such as "there is no such
 * record" for -6: for the statuses of enum kvrh_status and for those of
 * the library's routines (the rule a header field value breaks, for a
 * field status).  Lower case without a final stop, so that a host may put
 * it after its own words ("cannot open run.afu: ...").  Never NULL: a
 * status without a sentence reads "the library reported an unexpected
 * status"; the text is static. */
KVR_API const char *kvrh_strerror(int status);

/* Where a status of a routine of kvrlib.h came from, since one number
 * means different things there: the open routines (kvropn, kvropo) report
 * the record file service's results plus KVR_OPEN_STATUS_OFFSET, the block
 * transfers (rdblk and the other reads and writes of whole blocks) pass
 * them on unchanged, every other routine reports enum kvr_status. */
#define KVRH_FROM_ROUTINE 0
#define KVRH_FROM_OPEN 1
#define KVRH_FROM_TRANSFER 2

/* The sentence of a status that a routine of kvrlib.h reported, source
 * saying which kind of routine (a source of another value is read as
 * KVRH_FROM_ROUTINE); as kvrh_strerror otherwise.  Never NULL; the text is
 * static. */
KVR_API const char *kvrh_status_sentence(int status, int source);

#ifdef __cplusplus
}
#endif

#endif /* KVRH_H */
