/*
 * kvruff.h - UFF data sets 58 and 58b to and from KVR function files.
 *
 * libkvruff converts between UFF files (data set 58 in ASCII, 58b with
 * binary values) and KVR function files, on libkvrlib's public interface.
 * Every data set 58 becomes one function record, in file order, with the
 * record number and version that the directory gives; every function
 * record becomes one data set 58.  The header (151) and units (164) of a
 * file map to the KVR file's title and texts and to the units its values
 * are kept in; other data sets can be kept as they are (others_path) and
 * written back (with_path).  The header compiles as C99 and as C++.
 *
 * What a data set cannot carry into a record, or a record into a data set,
 * is refused: that data set or record is not written, the rest is.  What
 * is kept but changed (double values rounded to float32, texts cut to
 * their fields, axis texts without a field, codes without a counterpart)
 * is counted and reported once a file.
 *
 * Threads: the converter calls libkvrlib, which must not be entered twice
 * at once; a host serialises these calls with its own calls of libkvrlib.
 * The converter opens its KVR file under a unit number that no open file
 * uses, and closes it before it returns.
 */
#ifndef KVRUFF_H
#define KVRUFF_H

#include <stdint.h>

#if defined(_WIN32) && defined(KVRUFF_BUILDING)
#define KVRUFF_API __declspec(dllexport)
#elif defined(KVRUFF_BUILDING)
#define KVRUFF_API __attribute__((visibility("default")))
#else
#define KVRUFF_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Statuses of kvruff_import and kvruff_export. */
#define KVRUFF_OK 0            /* everything converted */
#define KVRUFF_REFUSED 1       /* some data sets or records refused, the
                                  rest converted */
#define KVRUFF_DAMAGED 2       /* an input breaks off: a data set of it and
                                  what follows could not be read (the data
                                  sets before it are converted), or holds
                                  no data set at all */
#define KVRUFF_READ_FAILED 3   /* an input cannot be opened or read: the
                                  import then stops before it creates or
                                  changes the KVR file */
#define KVRUFF_WRITE_FAILED 4  /* the output cannot be created or written */
#define KVRUFF_LIBRARY_FAILED 5 /* libkvrlib reported a status (kvr_status) */
#define KVRUFF_BAD_ARGUMENT 6  /* a null path, an unknown format or range */
#define KVRUFF_NO_MEMORY 7     /* memory ran short */
#define KVRUFF_UNITS_REFUSED 8 /* a units data set (164) was refused, its
                                  factors being no unit system's (0,
                                  negative, not a number, huge), and the
                                  data sets 58 it governs with it; the rest
                                  converted */
#define KVRUFF_UNITS_DIFFER 9  /* data sets were refused because their units
                                  are not those the KVR file's records are
                                  kept in (see keep_units); the rest
                                  converted */

/* Kinds of message. */
#define KVRUFF_MESSAGE_REFUSED 1 /* a data set or record was not converted */
#define KVRUFF_MESSAGE_CHANGED 2 /* kept, but changed: counts for one file */
#define KVRUFF_MESSAGE_NOTE 3    /* an assumption made, nothing lost */

/* Export forms. */
#define KVRUFF_ASCII_DOUBLE 0 /* ASCII, ordinate types 4 and 6: 13 digits,
                                 every float32 value reads back exactly */
#define KVRUFF_ASCII_SINGLE 1 /* ASCII, ordinate types 2 and 5: 6 digits,
                                 values rounded (counted) */
#define KVRUFF_BINARY 2       /* 58b, types 2 and 5: the float32 values
                                 exactly, in this machine's byte order */

/* Receives each message as one sentence without a final line end, for
 * example "run.uff: data set 58 no. 3 (byte offset 5120) refused: its
 * response direction 7 lies outside -6 to 6".  The text lives for the call
 * only. */
typedef void (*kvruff_message_fn)(void *context, int kind,
                                  const char *sentence);
/* Called now and then with the bytes (import) or records (export) done
 * and their total. */
typedef void (*kvruff_progress_fn)(void *context, int64_t done,
                                   int64_t total);

typedef struct kvruff_options {
  int form;          /* export: KVRUFF_ASCII_DOUBLE, _ASCII_SINGLE or
                        _BINARY */
  int first_record;  /* export: record numbers first_record to last_record;
                        both 0 for every record */
  int last_record;
  kvruff_message_fn message;  /* may be null */
  void *message_context;
  kvruff_progress_fn progress; /* may be null */
  void *progress_context;
  int keep_units;    /* import: 0 converts the values of a file in other
                        units (data set 164) to SI; 1 keeps them in the
                        file's units and records that system in the KVR
                        file's text (a line "units: MM 1000 1000 1 0": name,
                        length, force and temperature factors, temperature
                        offset), which an export then writes as its 164.  A
                        KVR file whose records are in one system refuses
                        data sets in another (KVRUFF_UNITS_DIFFER). */
  const char *others_path; /* import: when not null, every data set that is
                        not converted (those of other numbers, and those
                        refused) is written into this file, created or
                        replaced, byte for byte and in file order */
  const char *with_path; /* export: when not null, the data sets of this file
                        (as others_path writes them) are written around the
                        functions: geometry (15, 18, 82, 2411, 2412, 2420)
                        after the header and units, then the functions with
                        the qualifiers (1858) paired with them in order, the
                        i-th right before the i-th function, then the rest;
                        each byte for byte */
} kvruff_options;

typedef struct kvruff_result {
  int64_t converted;      /* data sets imported, or records exported */
  int64_t skipped;        /* import: data sets of other numbers */
  int64_t refused;        /* data sets or records not converted */
  int64_t rounded;        /* values that lost precision: import, a
                             float32 that differs from the file's number
                             by more than half a unit of its last digit
                             (58b: by anything); export, a number written
                             with 6 digits (E13.5) that reads back as
                             another float32 */
  int64_t rounded_sets;   /* data sets or records holding such values */
  double largest_change;  /* the largest relative change among them */
  int64_t overflowed;     /* values that became infinite as float32 */
  int64_t changed;        /* texts cut, texts dropped, codes replaced,
                             write dates overwritten */
  int kvr_status;         /* the library's status for
                             KVRUFF_LIBRARY_FAILED, else 0 */
  char message[512];      /* the sentence of a status other than
                             KVRUFF_OK, NUL-terminated */
} kvruff_result;

/* Sets options to: form KVRUFF_ASCII_DOUBLE, every record, no callbacks. */
KVRUFF_API void kvruff_options_init(kvruff_options *options);

/* Imports the data sets 58 and 58b of the n files uff_paths[0..n-1], in
 * order, into the function file kvr_path, which is created when missing
 * and extended otherwise.  A data set 164 gives the units of the data sets
 * 58 after it (a file without one is SI): their values are converted to SI
 * unless options->keep_units says otherwise.  A data set 151 gives the KVR
 * file's title (its model name), text (its description), first short text
 * (the program that made the database) and second short text (the
 * database's creation date and time).  Other data sets are skipped and
 * counted by number.
 * options may be null (the defaults); result may be null.  Returns a
 * KVRUFF_ status, also placed in result->message as a sentence:
 * KVRUFF_REFUSED and KVRUFF_DAMAGED leave every data set that could be
 * read converted. */
KVRUFF_API int kvruff_import(int n, const char *const *uff_paths,
                             const char *kvr_path,
                             const kvruff_options *options,
                             kvruff_result *result);

/* Exports the function records of kvr_path (all, or those numbered
 * options->first_record to last_record) into uff_path, which is created or
 * replaced: a data set 151 from the file's title, text and short texts, a
 * data set 164 of the units its records are in (SI, or those its text
 * records), then one data set 58 each, in record number order.  Fields
 * that UFF has no place for (the record's number and version, set and
 * measurement numbers, the time stamp, most real fields) are not written.  A range that holds no record is KVRUFF_REFUSED, and
 * uff_path is then left as it was. */
KVRUFF_API int kvruff_export(const char *kvr_path, const char *uff_path,
                             const kvruff_options *options,
                             kvruff_result *result);

/* Reads the numbers of record 12 of an ASCII data set 58 from the lines of
 * text[0..length) (the bytes after record 11) up to its closing delimiter
 * line, by the columns that ordinate_type (2, 4, 5 or 6) and spacing (1
 * even, 0 uneven) give, into numbers[0..capacity) in stream order, as
 * doubles; *found receives how many it read, *consumed the bytes up to and
 * with the delimiter line.  Statuses: KVRUFF_OK; KVRUFF_DAMAGED for a field
 * that holds no number, more numbers than capacity or no closing delimiter,
 * with a sentence in reason[0..reason_cap) (may be null);
 * KVRUFF_BAD_ARGUMENT for a null text, numbers, found or consumed, a
 * negative length or capacity, or another ordinate type or spacing.  It
 * reads nothing outside text and writes nothing outside numbers. */
KVRUFF_API int kvruff_read_numbers(const char *text, int64_t length, int ordinate_type,
                                   int spacing, double *numbers, int64_t capacity,
                                   int64_t *found, int64_t *consumed, char *reason,
                                   int reason_cap);

/* A short constant text for a KVRUFF_ status ("some data sets were
 * refused"); never null. */
KVRUFF_API const char *kvruff_status_text(int status);

#ifdef __cplusplus
}
#endif

#endif /* KVRUFF_H */
