/*
 * kvrlib.h - the public C interface of libkvrlib.
 *
 * libkvrlib reads and writes KVR files: block-structured binary files of
 * 512-byte blocks (128 words of 32 bits) holding a file header, a text block,
 * a chained directory and records.  Every routine and variable that the
 * library exports is declared here, with C linkage; the header compiles as
 * C99 and as C++.
 *
 * Calling style: arguments are passed by address unless a declaration says
 * "by value".  A character argument is a buffer followed by its length passed
 * by value; file names are NUL-terminated strings.  The status word, where a
 * routine has one, comes last (in kvrgtc the text length follows it): 0 means
 * success.  No routine prints, raises a signal or throws.  Word positions in
 * the comments count from 1.
 *
 * Threads: the library keeps its state in the exported variables below and in
 * static scratch storage.  Calls must not overlap.
 *
 * Memory handed out by the library (autdtm, crtrig) belongs to the caller and
 * is released with host_free.
 */
#ifndef KVRLIB_H
#define KVRLIB_H

#include <stdint.h>

/* On Windows the DLL exports what it declares, and a host imports it
 * (needed for the variables); KVRLIB_STATIC says that the library's objects
 * are linked into the host itself, or that the linker imports on its own. */
#if defined(_WIN32) && defined(KVRLIB_BUILDING)
#define KVR_API __declspec(dllexport)
#elif defined(_WIN32) && !defined(KVRLIB_STATIC)
#define KVR_API __declspec(dllimport)
#elif defined(KVRLIB_BUILDING)
#define KVR_API __attribute__((visibility("default")))
#else
#define KVR_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------
 * Status values.  Each routine's comment below names the ones it reports;
 * the numbers are fixed and a host may compare against them.
 * ---------------------------------------------------------------------- */

enum kvr_status {
  KVR_OK = 0,
  /* Element data could not be moved; in directory access, a header or
   * directory block could not be read. */
  KVR_TRANSFER_FAILED = 1,
  /* Directory access: a directory or header block could not be written, or
   * the file could not be extended. */
  KVR_DIRECTORY_WRITE_FAILED = 2,
  KVR_NO_IMAGE_ENTRY = 5,     /* the unit has no memory image entry */
  /* kvropn: another open of the file, in this process or another, holds
   * it for writing (KVR_RF_LOCKED + KVR_OPEN_STATUS_OFFSET). */
  KVR_OPEN_FOR_WRITING_ELSEWHERE = 18,
  KVR_OTHER_BYTE_ORDER = 19,  /* the header is in the other byte order */
  KVR_NEWER_SERIES = 20,  /* written by a newer version of another series */
  KVR_STAMP_CHANGED = 26, /* the header's stamp changed since the open */
  KVR_NO_FREE_SLOT = 40,  /* no free unit slot: 100 files are open */
  /* An argument out of range, a field number not offered, a bad range. */
  KVR_BAD_ARGUMENT = -1,
  /* The unit is open as another file type, or the header is of another. */
  KVR_OTHER_FILE_TYPE = -2,
  KVR_NOT_KVR_HEADER = -3, /* block 1 is not a KVR file header */
  KVR_OLDER_SERIES = -4, /* written by an older version of another series */
  /* kvropn opened an existing file from disk: a success. */
  KVR_OPENED_FROM_DISK = -5,
  KVR_NO_RECORD = -6,      /* no matching record, or no records at all */
  KVR_RECORD_EXISTS = -7,  /* add: the record number exists already */
  KVR_UNIT_NOT_OPEN = -8,
  /* Xkvrbsz, Xrecdir, Xkvrwrd are not 128, 15, 8 (also before kvrnci). */
  KVR_BAD_SETTINGS = -10,
  /* An image entry without an image, or a directory larger than the image. */
  KVR_IMAGE_TOO_SMALL = -11,
  KVR_DIRECTORY_NOT_LOADED = -12, /* the image does not hold the directory */
  KVR_NO_IMAGE_MEMORY = -13,      /* no memory for an image */
  KVR_IMAGE_TABLE_FAILED = -15, /* the image table could not be made/grown */
  KVR_PROTECTED = -22,          /* write access to a protected file */
  KVR_NEGATIVE_NODE = -25,      /* a coordinate's node number is negative */
  KVR_COORDINATE_TOO_LONG = -26, /* a coordinate's text exceeds its buffer */
  KVR_FREE_FORMAT_FAILED = -27,  /* free-format read failed (mode not 1) */
  KVR_FREE_FORMAT_FAILED_MODE1 = -28, /* free-format read failed (mode 1) */
  /* A block run asked for blocks 1 to 3; a run of values written into a
   * stored record whose header differs. */
  KVR_REFUSED = -29,
  KVR_NOT_MATRIX_RECORD = -30, /* a type 7 record that is not a matrix */
  KVR_NO_FIELD_2062 = -31, /* field 2062 of a matrix record of sub-kind 51 */
  /* Written by an older level of this library's own series. */
  KVR_OLDER_LEVEL = -1000,
  /* A header field value that breaks its rule is reported as
   * KVR_FIELD_STATUS_BASE - field (below); two have names of their own. */
  KVR_STEP_NOT_POSITIVE = -10071, /* spacing code 1 with a step <= 0 */
  KVR_TIME_STAMP_RANGE = -12050   /* a time-stamp value or text out of range */
};

/* Results of the record file service.  Block transfers pass them on
 * unchanged; kvropn and kvropo report them plus KVR_OPEN_STATUS_OFFSET. */
enum kvr_service_status {
  KVR_RF_OK = 0,
  KVR_RF_NO_SUCH_FILE = 1,  /* open: the file does not exist */
  KVR_RF_UNIT_IN_USE = 2,   /* open, create: the unit names an open file */
  KVR_RF_UNIT_NOT_OPEN = 3, /* the unit names no open file */
  KVR_RF_IO_ERROR = 4,      /* the operating system reported an error */
  KVR_RF_READ_ONLY = 5,     /* write or extend of a file open for reading */
  KVR_RF_PAST_END = 7,      /* read of records beyond the end of the file */
  KVR_RF_EXISTS = 8,        /* create: a file of that name exists already */
  KVR_RF_BAD_REQUEST = 9,   /* a negative record number or count, or a bad
                             * record length */
  KVR_RF_NO_ACCESS = 10,    /* open, create: access denied */
  KVR_RF_OUT_OF_MEMORY = 11, /* no memory to record the open file */
  /* write or extend (and kvropn, plus the offset): another open of the
   * file holds it for writing */
  KVR_RF_LOCKED = 12
};
#define KVR_OPEN_STATUS_OFFSET 6
/* The status of a header field value that breaks its rule, for field f
 * (1 to 9999): KVR_FIELD_STATUS_BASE - f, for example -10060. */
#define KVR_FIELD_STATUS_BASE (-10000)

/* ------------------------------------------------------------------------
 * Exported settings and tables.
 * ---------------------------------------------------------------------- */

KVR_API extern int Xkvrbsz;          /* words per block, 128 */
KVR_API extern int Xrecdir;          /* directory entries per block, 15 */
KVR_API extern int Xkvrwrd;          /* words per directory entry, 8 */
KVR_API extern int Xkvrssz;          /* words per image table entry, 9 */
KVR_API extern int Xuntsys;          /* unit system handed to autcfu, 1 */
KVR_API extern unsigned int Xuntcfg; /* nonzero: readers call autcfu */

KVR_API extern int Xipver[3];     /* version, revision, level: 4, 0, 7 */
KVR_API extern int Xkvrswp[100];  /* per unit slot: 1 when blocks are swapped */
KVR_API extern int Xkvrflt[100];  /* per unit slot: header word 116 at open */
KVR_API extern double Xuntfac[4]; /* unit factors handed to autcfu */
KVR_API extern int Xitdkvr[1];    /* set to 0 by kvrnci */
KVR_API extern double Xaplunt[50]; /* not used by the library */

/* The common area: 1313 words.  kvrnci points the address variables below
 * at their parts: word 1 in-memory mode flag (idmflg), 2 image table size
 * (kvrmsz), 6 trcsiz, 7-9 shpupd, 10-19 setflg, 20-29 setrcn, 30-39 kvrset,
 * 40-49 meaflg, 50-59 kvrmea, 60-89 wrttab, 90-189 kvrlun, 190-289 kvrfty,
 * 290-1313 the block buffers kvrbf1 to kvrbf8 (128 words each). */
#define KVR_COMMON_WORDS 1313
KVR_API extern int Xkvrcom[KVR_COMMON_WORDS];

KVR_API extern int *idmflg;
KVR_API extern int *kvrmsz;
KVR_API extern int *trcsiz;
KVR_API extern int *shpupd;
KVR_API extern int *setflg;
KVR_API extern int *setrcn;
KVR_API extern int *kvrset;
KVR_API extern int *meaflg;
KVR_API extern int *kvrmea;
KVR_API extern int *wrttab;
KVR_API extern int *kvrlun;
KVR_API extern int *kvrfty;
KVR_API extern int *kvrbf1;
KVR_API extern int *kvrbf2;
KVR_API extern int *kvrbf3;
KVR_API extern int *kvrbf4;
KVR_API extern int *kvrbf5;
KVR_API extern int *kvrbf6;
KVR_API extern int *kvrbf7;
KVR_API extern int *kvrbf8;
KVR_API extern int *ipgver;
KVR_API extern int *ipgrev;
KVR_API extern int *ipgcc;

/* Memory images: the image table (kvrmsz words), one image address per
 * table entry, and two one-block scratch arrays.  All null after kvrnci. */
KVR_API extern int *kvrmof;
KVR_API extern int **kvrmofp;
KVR_API extern int *kvrhof;
KVR_API extern int *kvrdof;
/* Neither set nor used by the library. */
KVR_API extern int *kvrent;
KVR_API extern int *Xkvrent;

/* ------------------------------------------------------------------------
 * Host memory.  Release what the library hands out with host_free.
 * ---------------------------------------------------------------------- */

/* A new block of nbytes bytes (the C allocator), or null. */
KVR_API void *host_alloc(int64_t nbytes);
/* Releases a block from host_alloc, a text from the library, or null. */
KVR_API void host_free(void *addr);

/* ------------------------------------------------------------------------
 * Library state and initialisation.
 * ---------------------------------------------------------------------- */

/* One-time initialisation; later calls change nothing. */
KVR_API void kvrnci(void);
/* Resets set numbering: ftype 0 clears every type's row of wrttab and its
 * setflg and setrcn entries; ftype 1 to 10 clears row ftype of wrttab when
 * the row names unit. */
KVR_API void kvrins(int *ftype, int *unit);
/* Switches a fixed set record number for a file type on (onoff 1) or off.
 * KVR_BAD_ARGUMENT for a type outside 1 to 9 or without set numbering. */
KVR_API void kvrssr(int *ftype, int *onoff, int *recno, int *status);
/* Access check of the function-file routines: mode 1 read, 2 write.
 * Status KVR_OK, KVR_BAD_ARGUMENT (ftype not 1), KVR_OTHER_FILE_TYPE,
 * KVR_UNIT_NOT_OPEN, KVR_PROTECTED (writing), KVR_STAMP_CHANGED (header
 * stamp changed since the open) or the status of reading the header. */
KVR_API void kvrsta(int *ftype, int *unit, int *mode, int *status);
/* Header snapshot of the 0-based slot slot0: op 1 record, 2 clear
 * (slot0 -1: every slot), 3 compare (KVR_STAMP_CHANGED on a difference).
 * All by value. */
KVR_API int autad1(int op, int slot0, int unit);
/* autad1 with the 1-based slot (0: every slot, clear only). */
KVR_API void autad2(int *op, int *slot, int *unit, int *status);
/* Copies the 5-character extension of file type 1 to 20 into ext
 * (exactly 5 characters, blank padded, no terminator). */
KVR_API void kvrext(int *ftype, char *ext);
/* Calls afisfg(name, namelen, a, <1>, b, c). */
KVR_API void afisfn(char *name, int namelen, int *a, int *b, int *c);

/* Entry points that do nothing. */
KVR_API void kvrlib_Do(void);
KVR_API void afisfg(char *name, int namelen, int *a, int *b, int *c, int *d);
KVR_API void aucini(void);
/* Unit-conversion hook called by kvrfuh and kvrfuv when Xuntcfg is not 0. */
KVR_API void autcfu(int *a, int *b, int *c, double *factors, int *d, int *e,
                    float *values, int *f);
KVR_API void drsize(int *a, int *b, int *c, int *d);

/* ------------------------------------------------------------------------
 * File header block.
 * ---------------------------------------------------------------------- */

/* Builds the first three blocks of a new file into hdr, txt and dir (nwords
 * words each, at least 128; a smaller nwords is refused with
 * KVR_BAD_ARGUMENT before anything is written) and writes them as blocks
 * 1 to 3.  The file's memory
 * image, when it has one, receives the header and the empty directory. */
KVR_API void filehd(int *unit, int *ftype, int *nwords, int *ndirent,
                    int *nentwords, int *hdr, int *txt, int *dir, int *status);
/* Checks header hdr for a file opened as type ftype: KVR_OK,
 * KVR_BAD_ARGUMENT, KVR_OTHER_FILE_TYPE, KVR_NOT_KVR_HEADER,
 * KVR_OLDER_SERIES, KVR_OLDER_LEVEL, KVR_OTHER_BYTE_ORDER or
 * KVR_NEWER_SERIES. */
KVR_API void kvrvld(int *ftype, int *hdr, int *status);
/* Current local date and time packed into three words each. */
KVR_API void dtget4(int *datew, int *timew);

/* ------------------------------------------------------------------------
 * Opening, creating and closing files.
 * ---------------------------------------------------------------------- */

/* Opens an existing file (KVR_OPENED_FROM_DISK; KVR_OK when its header is
 * taken from a memory image with the directory loaded, in in-memory mode)
 * or creates it (KVR_OK).  An existing file whose header counts more
 * directory blocks than the file holds is refused with
 * KVR_NO_IMAGE_MEMORY, its image never asked for.  A record file service
 * result r is reported as r + KVR_OPEN_STATUS_OFFSET. */
KVR_API void kvropn(int *ftype, int *unit, const char *name, int *status);
/* Opens an existing file (KVR_OK).  When only a read-only open succeeds
 * (or both fail), ftype comes back negated.  An image is refused with
 * KVR_NO_IMAGE_MEMORY, and service results are offset, as for kvropn. */
KVR_API void kvropo(int *ftype, int *unit, const char *name, int *status);
/* Closes the file of unit; status is the record file service's result. */
KVR_API void kvrclo(int *unit, const char *name, int *status);

/* ------------------------------------------------------------------------
 * File-level attributes.
 * ---------------------------------------------------------------------- */

/* Reads character attribute code (4001, 4002, 4005 to 4008) into text,
 * blank padded to textlen; nch receives its length.  Nothing is written
 * beyond textlen characters: the joined lines of code 4002 are cut there
 * and nch is the length written (-1 when the text block holds no line). */
KVR_API void kvrrfc(int *code, int *unit, int *nch, char *text, int textlen,
                    int *status);
/* Reads n integer attributes (4051, 4054 to 4057). */
KVR_API void kvrrfi(int *n, int *codes, int *unit, int *values, int *status);
/* Sets character attribute code (4001, 4002, 4005, 4007) from text.  For
 * 4002 the text is stored in lines of at most 60 characters broken at
 * blanks.  The whole lines that fit, with the zero count that ends them, in
 * words 1 to 124 of the text block are stored; the first line that does not
 * fit and everything after it are dropped, as is the rest of a text that
 * has no break within 60 characters. */
KVR_API void kvrstc(int *code, int *unit, const char *text, int textlen,
                    int *status);
/* Sets the protection flag (code 4051) to value; n is not used. */
KVR_API void kvrsti(int *n, int *code, int *unit, int *value, int *status);

/* ------------------------------------------------------------------------
 * Block transfer, byte order and word arrays.
 * ---------------------------------------------------------------------- */

/* Read or write one block (nwords words) of unit, reversing bytes when the
 * unit's file is of the other byte order; header text and text-block
 * characters keep their character order.  wtblk leaves buf unchanged. */
KVR_API void rdblk(int *unit, int *block, int *nwords, int *buf, int *status);
KVR_API void wtblk(int *unit, int *block, int *nwords, int *buf, int *status);
/* Runs of nblk blocks of blksz words from block on; blocks 1 to 3 are
 * refused with KVR_REFUSED.  wtblks leaves buf unchanged. */
KVR_API void rdblks(int *unit, int *block, int *blksz, int *nblk, int *buf,
                    int *status);
KVR_API void wtblks(int *unit, int *block, int *blksz, int *nblk, int *buf,
                    int *status);
/* rdblks and wtblks on a real array; any failure becomes
 * KVR_TRANSFER_FAILED. */
KVR_API void rddata(int *unit, int *block, int *blksz, float *data, int *nblk,
                    int *status);
KVR_API void wtdata(int *unit, int *block, int *blksz, float *data, int *nblk,
                    int *status);
/* One record (0-based rec0) without any byte handling. */
KVR_API void drrd(int *unit, int *rec0, int *nwords, int *buf, int *status);
KVR_API void drwt(int *unit, int *rec0, int *nwords, int *buf, int *status);
/* out word i = in word i with its bytes reversed, for i = 1 to n. */
KVR_API void autrvb(int *n, int *in, int *out);
/* 128. */
KVR_API int iblksz(void);
/* Blocks needed for nwords words. */
KVR_API int numblk(int *nwords);
/* Element data words of a record of nvals values. */
KVR_API int ifmsiz(int *dtype, int *spacing, int *nvals);
/* Word arrays of n words: zeroi sets them to 0, i4mov and rmov copy src to
 * dst word by word (rmov bit for bit).  n of 0 or less does nothing. */
KVR_API void zeroi(int *n, int *a);
KVR_API void i4mov(int *n, int *src, int *dst);
KVR_API void rmov(int *n, float *src, float *dst);

/* ------------------------------------------------------------------------
 * In-memory file images.
 * ---------------------------------------------------------------------- */

/* Table and image operations: op 0 create table, 1 new image of capacity
 * size (directory blocks), 2 resize, 3 release, 4 capacity into size,
 * 5 total words held into size, -1 release everything. */
KVR_API void autmem(int *op, int *ftype, int *id, int *size, int *status);
/* Addresses of the image's header block and first directory block (the
 * scratch blocks for ftype 0).  Status KVR_OK (directory loaded),
 * KVR_DIRECTORY_NOT_LOADED, KVR_IMAGE_TOO_SMALL (no image) or
 * KVR_NO_IMAGE_ENTRY. */
KVR_API void autoff(int *ftype, int *id, int **image, int **dirs, int *status);
/* id = (unit, 0). */
KVR_API void autgid(int *ftype, int *unit, int *id, int *status);
/* Reads (op 1) or sets (op 2) image attribute attr, 1 to 6. */
KVR_API void autmac(int *op, int *attr, int *ftype, int *id, int *value,
                    int *status);
/* 1 when both words of the identifiers are equal. */
KVR_API unsigned int autcid(int *id1, int *id2);

/* ------------------------------------------------------------------------
 * Directory.
 * ---------------------------------------------------------------------- */

/* Directory entry access: operation 1 find, 2 add, 3 update, 4 delete, by
 * record number (search_kind 1) or key (2: both coordinates, 3: the first).
 * record_key is 5 words, location 2 words, record_header 128 words.
 * A delete marks the entry deleted and leaves the record's blocks as they
 * are.  An add (here, or through kvrfuw and kvrfuwn) gives the blocks of a
 * deleted record to the new one only while no other open of the file, in
 * this process or another, holds the reading lock (kvropo): while one does,
 * the record goes after the end of the file instead, so that a reader that
 * found a record reads it as it was written, or finds it gone, never
 * another record's bytes.  Adds made while no reader holds the file take
 * the freed blocks again (kvr compact drops them).  On a file system that
 * keeps no locks readers cannot be seen, and freed blocks are reused. */
KVR_API void diracc(int *file_type, int *unit, int *search_kind,
                    int *operation, int *mode, int *blocks_needed,
                    int *record_number, int *record_key, int *location,
                    int *record_header, int *reserved, int *status);
/* One scan over buffered_blocks directory blocks serving a directory
 * request; the in/out arguments accumulate across calls. */
KVR_API void locate(int *file_type, int *key_class, int *search_kind,
                    int *operation, int *mode, int *blocks_needed,
                    int *buffered_blocks, int *directory, int *block_words,
                    int *entries_per_block, int *entry_words,
                    int *first_ordinal, int *first_block_number,
                    int *record_number, int *record_key, int *highest_number,
                    int *version_bound, int *found_ordinal, int *found_block,
                    int *found_slot, int *best_length, int *location,
                    int *rewrite_flag, int *status);
/* Lookup of a function record: 0 next free number, 1 by number, 2 by key
 * (key version >= 0 exact, -1 highest, -2 lowest). */
KVR_API void kvrloc(int *file_type, int *unit, int *lookup,
                    int *record_number, int *record_key, int *location,
                    int *status);
/* Lists the directory entries in use (number_range[0] 0) or those numbered
 * number_range[0] to number_range[1], ordered by record number, 8 words a
 * row.  Never more rows than the record count (whole directory) or than the
 * range holds numbers. */
KVR_API void kvrdir(int *file_type, int *unit, int *number_range, int *count,
                    int *entry_words, int *list, int *status);
/* Orders row_count rows of row_length words by column key_column. */
KVR_API void dirsrt(int *row_count, int *row_length, int *rows,
                    int *key_column, int *first_key, int *last_key);
/* One directory block between file and buffer; label words keep their
 * character order for file types 1 to 5, protected or not.  A swapped
 * block longer than 128 words is refused by wtdir with KVR_BAD_ARGUMENT. */
KVR_API void rddir(int *unit, int *block, int *word_count, int *buffer,
                   int *status);
KVR_API void wtdir(int *unit, int *block, int *word_count, int *buffer,
                   int *status);

/* ------------------------------------------------------------------------
 * Function records.
 * ---------------------------------------------------------------------- */

/* Reverses the bytes of the text words of a header block (kind 1: words 7
 * and 10; kind 2: all) for file types 1 to 4. */
KVR_API void adhcvt(int *kind, int *ftype, int *hdr);

/* Writes a function record (write_mode 2, 3 or 5) whole (value_range[0] 0)
 * or a run of its values; a new record takes a deleted record's blocks only
 * while no reader holds the file (see diracc).  Nothing is written when the call fails before
 * the directory places the record: in particular a run into a stored record
 * whose header differs gives KVR_REFUSED and leaves the file as it was, a
 * number of values whose element data size exceeds the int range gives
 * KVR_FIELD_STATUS_BASE - 66, and write mode 5 takes a key version of -1
 * (next version) or 0 and more only (KVR_BAD_ARGUMENT otherwise).  A run
 * keeps the stored record's set and measurement numbers (header words 125
 * and 124).  On failure header word 2 holds its value from entry. */
KVR_API void kvrfuw(int *unit, int *write_mode, int *record_number,
                    int *record_key, int *value_range, int *header,
                    int *text_header, float *data, int *status);
/* Writes the header pair at first_block and first_block + 1, setting header
 * word 1 to record_number (and word 125 to a fixed set number in force for
 * file types 1 and 4). */
KVR_API void wthdrs(int *file_type, int *unit, int *record_number,
                    int *block_size, int *header, int *text_header,
                    int *first_block, int *status);
/* Writes one header block: kind 1 numeric (label words 7 and 10 kept in
 * character order in a file of the other byte order), 2 text (no word
 * reversed), 3 like element data, 4 as given.  A block below 4 is refused
 * with KVR_REFUSED; buffer and the unit's swap flag are always left as
 * given. */
KVR_API void wthdr(int *header_kind, int *unit, int *block, int *block_size,
                   int *buffer, int *status);
/* Writes word_count element data words from word first_word of the record
 * at first_block; only partly covered blocks are read first.  A run that
 * would move a block below 4 is refused with KVR_REFUSED and moves
 * nothing. */
KVR_API void wteldt(int *unit, int *first_block, int *first_word,
                    int *word_count, int *block_size, int *work_block,
                    float *data, int *status);

/* Reads all values (value_range[0] 0) or a run of values of the record at
 * first_block.  It writes as many words as the header it reads then asks
 * for: a host reading a file that another process is writing gives an
 * explicit run and room for three words a value (the widest value), or
 * reads through kvrfuvn with its capacity, since the record's blocks may
 * have gone to another record since the host read its header. */
KVR_API void kvrfuv(int *unit, int *first_block, int *value_range, float *data,
                    int *status);
/* Reads all values of n function records, one after another, as n calls
 * of kvrfuv would (access check, unit-conversion hook and statuses
 * included): the record at first_blocks[i] (i from 0) lands at word
 * offsets[i] of data, which holds capacity words.  headers, when not null,
 * receives each record's numeric header block, 128 words a record.  done
 * receives the number of records read; after a failure at record done,
 * status is that record's status and the records before it stay read.  A
 * record whose values do not fit in what is left of data ends the call with
 * KVR_BAD_ARGUMENT before anything of it is read.  One call serves hosts
 * for which a call per record costs more than the reading, such as
 * interpreters. */
KVR_API void kvrfuvn(int *unit, int *n, int *first_blocks, int *capacity,
                     float *data, int *offsets, int *headers, int *done,
                     int *status);
/* Writes n function records whole, as n calls of kvrfuw with write_mode
 * and a value range of 0 would, in order: record i (i from 0) takes its
 * number from record_numbers[i], its key from the 5 words at
 * record_keys + 5i, its header pair from the 128 words at headers + 128i
 * and text_headers + 128i, and its values from word offsets[i] of data;
 * numbers, keys, header word 2 and the text header's dates are handed back
 * as kvrfuw hands them back, and statuses[i] receives its status.  A record
 * refused by its checks or by the directory (for example -7, its number
 * exists) is skipped; the others go to the file together: the blocks of
 * all of them in as few gathered writes as they adjoin, then each changed
 * directory block once, then the file header once, and the file then holds
 * the bytes that the calls one after another would have left.  Either a
 * record's status is 0 and it is in the file, or it is not acknowledged:
 * after a failed write every record of the call not yet written carries
 * the failure's status (1 for the records' blocks, 2 for a directory or
 * header block), and its blocks, and an entry for it once the failure came
 * after the directory blocks, may be in the file unreferenced by the
 * header, as `kvr check` reports.  written receives the number of records
 * whose status is 0; status is 0 when all are, else the first nonzero
 * record status, and -1 for n < 0, a null array with n above 0, or a
 * write mode other than 2, 3 and 5 (nothing is written then).  A record
 * whose offset is negative is refused with -1.
 * Records may share values (equal offsets); data is left as given.
 * Records are planned and written in parts of up to 1 024, so that the
 * library's memory stays bounded; a file without a memory image, or of the
 * other byte order, takes them one by one. */
KVR_API void kvrfuwn(int *unit, int *n, int *write_mode, int *record_numbers,
                     int *record_keys, int *headers, int *text_headers,
                     float *data, int *offsets, int *statuses, int *written,
                     int *status);
/* Reads the header pairs of n function records, as n calls of kvrfuh would
 * (access check, unit-conversion hook and statuses included): the record at
 * first_blocks[i] (i from 0) lands at word 128 * i of headers (its numeric
 * header block) and of text_headers (its text header block), each of which
 * holds 128 * n words.  done receives the number of records read; after a
 * failure at record done, status is that record's status and the records
 * before it stay read, so that a host may go on from the record after it.
 * A negative n, or a null array with n above 0, gives KVR_BAD_ARGUMENT and
 * reads nothing.
 * One call serves hosts that list the headers of many records, such as
 * catalogues of many files kept by interpreters. */
KVR_API void kvrfuhn(int *unit, int *n, int *first_blocks, int *headers,
                     int *text_headers, int *done, int *status);
/* What ended a kvrfuhf call. */
enum kvr_listing_stage {
  /* The file was listed (status KVR_OK), or the arguments were refused
   * (KVR_BAD_ARGUMENT) and nothing was opened. */
  KVR_LISTED = 0,
  KVR_LISTING_OPEN = 1,      /* the open failed: status is kvropo's */
  KVR_LISTING_DIRECTORY = 2, /* the listing failed: status is kvrdir's */
  /* The file holds more records than capacity: count says how many rows
   * the arrays need, nothing was read, status KVR_BAD_ARGUMENT. */
  KVR_LISTING_ROOM = 3
};
/* Lists a whole function file in one call, for catalogues of many files:
 * opens the existing file name under unit (as kvropo with file type 1),
 * lists every record of its directory in record-number order as kvrdir
 * does (8 words a row into entries), reads each listed record's header pair
 * as kvrfuh does (128 words a row into headers and text_headers), and
 * closes the file again, whatever happened after the open (a failed open
 * leaves nothing open).  The arrays hold capacity rows (record_statuses a
 * word a row).  count receives the rows listed, record_statuses[i] the
 * status of row i's header pair (a failed one does not keep the rows after
 * it from being read), blocks the whole blocks the file holds (at most
 * INT_MAX), and stage what ended the call (enum kvr_listing_stage); status
 * is that step's status.  The file is read by a system call a transfer,
 * without a mapping: for the few scattered blocks a listing reads, that
 * costs less.  In in-memory mode the call neither takes the header from an
 * image the unit holds nor leaves one behind: it releases the unit's image
 * before the open and after the close, so that one unit lists file after
 * file.  A negative capacity, a null name, or a null array with
 * capacity above 0 gives KVR_BAD_ARGUMENT at KVR_LISTED. */
KVR_API void kvrfuhf(int *unit, const char *name, int *capacity,
                     int *entries, int *headers, int *text_headers,
                     int *record_statuses, int *count, int *blocks,
                     int *stage, int *status);
/* Reads the header pair of the record at first_block (128 words each) after
 * the read access check (kvrsta's statuses); a first_block below 1 gives
 * KVR_BAD_ARGUMENT.  Then the unit-conversion hook, when asked for. */
KVR_API void kvrfuh(int *unit, int *first_block, int *header,
                    int *text_header, int *status);
/* Default header pair of a new function record. */
KVR_API void kvrfud(int *header, int *text_header);
/* Reads the numeric and text header blocks at first_block and
 * first_block + 1 (as rdhdr kinds 1 and 2), without access check or hook;
 * the first failure ends the call with its status. */
KVR_API void rdhdrs(int *unit, int *first_block, int *block_size, int *header,
                    int *text_header, int *status);
/* Reads one header block of kind 1 to 4 (as wthdr); a block below 4 is
 * refused with KVR_REFUSED. */
KVR_API void rdhdr(int *header_kind, int *unit, int *block, int *block_size,
                   int *buffer, int *status);
/* Reads word_count element data words (note the argument order, unlike
 * wteldt's); blocks below 4 are refused with KVR_REFUSED as in wteldt. */
KVR_API void rdeldt(int *unit, int *first_block, int *block_size,
                    int *work_block, int *first_word, float *data,
                    int *word_count, int *status);

/* Header fields by number: count fields (none for count 0 or less), value
 * i for fields[i].  agtfui ends its walk with KVR_BAD_ARGUMENT at a field
 * number of 0 or less, the real routines at a number outside 1001-1035 and
 * 3034-3053; a field without a word (for aptfui also field 1 and numbers
 * of 0 or less) gives KVR_BAD_ARGUMENT and the walk goes on.  A value
 * that breaks its field's rule ends aptfui with KVR_FIELD_STATUS_BASE -
 * field (KVR_BAD_ARGUMENT for field 5), the fields before it set.  agttir
 * reads as agtfur. */
KVR_API void agtfui(int *count, int *fields, int *header, int *values,
                    int *status);
KVR_API void aptfui(int *count, int *fields, int *header, int *values,
                    int *status);
KVR_API void agtfur(int *count, int *fields, int *header, float *values,
                    int *status);
KVR_API void agttir(int *count, int *fields, int *header, float *values,
                    int *status);
KVR_API void aptfur(int *count, int *fields, int *header, float *values,
                    int *status);
/* Sets text field `field` from the NUL-terminated text; textlen is not
 * used. */
KVR_API void aptfuc(int *field, int *header, int *text_header,
                    const char *text, int *textlen, int *status);
/* Header word `word` (1 to 128) as a real, bit for bit; 0 for a word
 * outside 1 to 128, where prhdv stores nothing. */
KVR_API float grhdv(float *header, int *word);
KVR_API void prhdv(float *header, int *word, float *value);

/* ------------------------------------------------------------------------
 * Header text.  ihdr is a record's numeric header block and chdr its text
 * header block, 128 words each.  The renderers never write beyond textlen
 * characters (a textlen below 0 counts as 0), never read beyond the field's
 * own words, and change neither block except where a comment says so.
 * ---------------------------------------------------------------------- */

/* The text of header field `field` by the renderer of file type ftype: 1
 * agtfuc, 3 agthic, 4 agttic, 5 agtfac, 7 agtmxc for a matrix record
 * (header word 5 holding 41 or 51) and agtspc otherwise, 8 agtpac, 9
 * agtshc; its arguments are passed on unchanged.  Any other type writes
 * nothing, status KVR_OK.  Status: the renderer's. */
KVR_API void kvrgtc(int *ftype, int *field, int *ihdr, int *chdr, int *nch,
                    char *text, int *status, int textlen);
/* kvrgtc into an 80-character scratch text, packed four characters a word
 * into words: 20 words for fields 2001, 2002, 2004 and 2060 to 2062, 10
 * for 2003, 20 for 2005 (10 for file type 5), 2 to 5 for the fields 2011
 * to 2055 that exist (none for file type 5).  At most 20 words are
 * written, blank filled, and nch receives their significant length.  File
 * type 2 renders as 1, type 6 as 1 for fields 2001 to 2005 only; another
 * type, or a field that packs no words, leaves words alone (nch 0 for the
 * latter).  Status: kvrgtc's. */
KVR_API void tdfgtc(int *ftype, int *field, int *ihdr, int *chdr, int *nch,
                    int *words, int *status);
/* Function-record text field: 2001 to 2005, 2011, 2012, 2018, 2019, 2025,
 * 2026, 2032, 2039, 2045 from the text header block, 2040 and 2046 the
 * first and second coordinate (1234X+), 2050 the time stamp
 * (DDD:HH:MM:SS.ffffff; a single blank for none).  A packed field gives
 * nch = its count word (20 for 2011 and 2012), lowered to textlen and to
 * the field's size, and unpacks the words holding nch characters: their
 * characters, then a NUL while room remains, trailing blanks as NULs; the
 * rest of text is not touched.  A rendered field gives nch = the
 * significant length of text.  Status KVR_OK; KVR_BAD_ARGUMENT for any
 * other field (nch and text unchanged); KVR_NEGATIVE_NODE or
 * KVR_COORDINATE_TOO_LONG for a coordinate; KVR_TIME_STAMP_RANGE for a
 * time stamp out of range, which also sets header word 121 (the
 * fraction) to 0. */
KVR_API void agtfuc(int *field, int *ihdr, int *chdr, int *nch, char *text,
                    int textlen, int *status);
/* The renderers of the other record kinds give a packed field as a text
 * buffer: at most count characters of the field (count = its count word,
 * 20 for fields 2011 and 2012; a count of 0 means no limit, one below 0
 * or above textlen means textlen), then blanks up to textlen; nch = the
 * field's significant length, lowered to the count.  A field the kind
 * does not offer gives KVR_BAD_ARGUMENT and changes nothing.
 * agthic (file type 3): 2001 to 2005, 2011, 2012, 2032, 2051 to 2055. */
KVR_API void agthic(int *field, int *ihdr, int *chdr, int *nch, char *text,
                    int textlen, int *status);
/* agttic (file type 4): 2001, 2002, 2004, 2005, 2011, 2012, 2018, 2019,
 * 2025, 2026, 2032, 2039, 2045, and rendered as by agtfuc 2040, 2046
 * (KVR_NEGATIVE_NODE, KVR_COORDINATE_TOO_LONG) and 2050 (blanks and nch 0
 * for no time stamp; KVR_TIME_STAMP_RANGE, which sets header word 121
 * to 0). */
KVR_API void agttic(int *field, int *ihdr, int *chdr, int *nch, char *text,
                    int textlen, int *status);
/* agtfac (file type 5): 2001, 2002, 2004, and 2005 from 10 words only. */
KVR_API void agtfac(int *field, int *ihdr, int *chdr, int *nch, char *text,
                    int textlen, int *status);
/* agtmxc (matrix records of file type 7, header word 5 holding 41 or 51):
 * 2001 to 2005, 2011, 2012, 2032, and 2060, 2061, 2062 from numeric header
 * words 61, 81, 101 (20 words each, counts in words 51, 52, 54).  nch is
 * set to 0 first.  Status KVR_NOT_MATRIX_RECORD for another word 5 (every
 * field), KVR_NO_FIELD_2062 for field 2062 when word 5 is 51,
 * KVR_BAD_ARGUMENT for a field not offered. */
KVR_API void agtmxc(int *field, int *ihdr, int *chdr, int *nch, char *text,
                    int textlen, int *status);
/* agtspc (spectral records of file type 7): 2001 to 2005, 2011, 2012,
 * 2018, 2019, 2025, 2026, 2032. */
KVR_API void agtspc(int *field, int *ihdr, int *chdr, int *nch, char *text,
                    int textlen, int *status);
/* agtpac (file type 8): 2001 to 2005, 2011, 2012, 2032. */
KVR_API void agtpac(int *field, int *ihdr, int *chdr, int *nch, char *text,
                    int textlen, int *status);
/* agtshc (file type 9): the fields of agtspc; 2047 the coordinate entry k
 * of header word 14 (node and label in words 3k + 48 and 3k + 49), as
 * agtfuc renders a coordinate (KVR_NEGATIVE_NODE,
 * KVR_COORDINATE_TOO_LONG); an entry number outside 1 to 20 or above
 * header word 13, and fields 2039 and 2045, write nothing (status
 * KVR_OK).  nch is set to 0 first. */
KVR_API void agtshc(int *field, int *ihdr, int *chdr, int *nch, char *text,
                    int textlen, int *status);
/* Header words of count fields of record kind `kind`; words2 receives the
 * second words of text fields and file attributes. */
KVR_API void authdr(int *kind, int *subkind, int *count, int *fields,
                    int *occ, int *words, int *words2, int *status);

/* ------------------------------------------------------------------------
 * Packed text.  Word arrays hold characters in memory order: four, two or
 * one characters a word, blank filled.  Four-per-word text of n words is
 * byte for byte a character buffer of 4n characters; two-per-word text
 * keeps positions 1, 2, 3, 4 in bytes 0, 1, 4, 5.  Positions count from 1;
 * a position below 1 makes a routine do nothing.  No routine has a status
 * or keeps state: the arrays must hold the positions and counts asked for.
 * ---------------------------------------------------------------------- */

/* String to one-, two- and four-per-word text (nwords by value): fills
 * the nwords words with blanks, then copies str up to its NUL or until
 * nwords, 2 * nwords or 4 * nwords characters are stored; the NUL is never
 * stored.  An nwords of 0 or less writes nothing. */
KVR_API void ccvst1(const char *str, void *words, int nwords);
KVR_API void ccvst2(const char *str, void *words, int nwords);
KVR_API void ccvstp(const char *str, void *words, int nwords);
/* One-, two- and four-per-word text of nwords words (by value) to a
 * string: its nwords, 2 * nwords or 4 * nwords characters and a NUL, with
 * trailing blanks turned into NULs (a NUL inside the text ends the
 * trimming).  str must hold one byte more than those characters; an
 * nwords of 0 or less gives the empty string. */
KVR_API void ccv1ts(const void *words, int nwords, char *str);
KVR_API void ccv2ts(const void *words, int nwords, char *str);
/* nchars characters (by value) of two-per-word text to str, then a NUL;
 * not trimmed.  str must hold nchars + 1 bytes; nchars of 0 or less gives
 * the empty string. */
KVR_API void ccvl2ts(const void *words, int nchars, char *str);
KVR_API void ccvpts(const void *words, int nwords, char *str);
/* code = the character at position pos of four-per-word text (byte pos of
 * the array), with sign: bytes 128 to 255 give -128 to -1. */
KVR_API void agchr(int *pos, void *words, int *code);
/* Stores the low-order eight bits of code as the character at position pos
 * of four-per-word text; no other byte changes.  Takes a code of agchr or
 * sygint alike. */
KVR_API void apchr(int *pos, void *words, int *code);
/* word1 = a one-per-word word: the character at position pos of
 * two-per-word text in its first byte, blanks in the other three. */
KVR_API void sgchr(int *pos, void *words, int *word1);
/* code = the character at position pos of two-per-word text, without sign;
 * a byte 255 gives 0.  Note the array comes first. */
KVR_API void sygint(void *words, int *pos, int *code);
/* Moves n characters from position from of src to position to of the
 * four-per-word dst, one at a time and forwards (so an overlapping move
 * with to > from repeats characters): src is four-per-word text for cmov4,
 * two-per-word text for cmov24 (a byte 255 arrives as NUL).  n of 0 or
 * less moves nothing. */
KVR_API void cmov4(int *n, int *from, void *src, int *to, void *dst);
KVR_API void cmov24(int *n, int *from, void *src, int *to, void *dst);
/* Upper-cases the letters a to z among the first n characters of
 * four-per-word text; every other byte stays.  n of 0 or less changes
 * nothing. */
KVR_API void autltu(int *n, void *words);
/* Significant length of the first n characters of two-per-word (nchr) or
 * four-per-word (nchr4) text: the last position holding neither a blank
 * nor a NUL (for nchr, nor a byte 255), or 0.  0 for n of 0 or less. */
KVR_API int nchr(void *words, int *n);
KVR_API int nchr4(void *words, int *n);
/* Significant length of the textlen characters of text (by value). */
KVR_API int autnch(const char *text, int textlen);
/* Text buffer and packed words of nwords words.  Mode -1 (four-per-word)
 * and -2 (two-per-word) words to text: nch in is the count asked for (0
 * no limit; below 0 or above textlen: textlen); text receives at most that
 * many characters of the words, then blanks to exactly textlen; nch out is
 * the words' significant length lowered to the count.  Mode 1 text to
 * words: the nwords words are blank filled and receive text up to textlen
 * characters, a NUL, or 4 * nwords characters; nch = their significant
 * length.  Mode 2 has no target array for its two-per-word result and, as
 * every other mode, changes nothing.  An nwords of 0 or less sets nch to 0
 * and touches neither array. */
KVR_API void uwcvst(int *mode, char *text, int textlen, int *nch, int *nwords,
                    void *words);

/* ------------------------------------------------------------------------
 * Coordinate text, dump lines, free-format numbers.
 * ---------------------------------------------------------------------- */

/* type 1: coordinate to text (1234X+, blank padded to textlen), then the
 * text read back into coord (a bare label gains its "+"); KVR_NEGATIVE_NODE
 * (coord unchanged) and KVR_COORDINATE_TOO_LONG leave text all blanks.  Any
 * other type: text to coordinate, (0, 0) for a text that is none, status
 * always KVR_OK.  Nothing is written beyond textlen. */
KVR_API void autitc(int *type, int *coord, char *text, int textlen,
                    int *status);
/* Places a coordinate's text in line at col; writes a diagnostic for an
 * invalid coordinate.  Every scalar by value.  Nothing is written outside
 * the linelen characters of line and the buflen characters of buf.
 * Status: autitc's, or KVR_BAD_ARGUMENT when the label read back differs
 * or check is 2 and the label is no main direction. */
KVR_API void dmpcrd(char *line, int linelen, int col, int *coord, int just,
                    int check, char *buf, int buflen, int *status);
/* Places value in decimal in line at col (just 1 from col, 2 ending at
 * col).  KVR_BAD_ARGUMENT, the line unchanged, when the number does not
 * fit inside linelen there or just is neither 1 nor 2. */
KVR_API void dmpfwi(char *line, int linelen, int *col, int *value, int *just,
                    int *status);
/* Reads count free-format values from text at pos (mode 0 integers, else
 * reals as their bit patterns) into values, reading text no further than
 * its significant length.  NUL bytes of text become blanks.  pos returns
 * the position after the last value's terminator, 0 when the text is used
 * up.  KVR_FREE_FORMAT_FAILED (KVR_FREE_FORMAT_FAILED_MODE1 in mode 1)
 * for an empty text, one used up too early, a misplaced character or an
 * integer out of range; the values read stay stored. */
KVR_API void autffr(char *text, int textlen, int *pos, int *mode, int *count,
                    int *values, int *status);
KVR_API void autfri(char *text, int textlen, int *pos, int *count,
                    int *values, int *status);

/* ------------------------------------------------------------------------
 * Time stamps and dates.
 * ---------------------------------------------------------------------- */

/* Converts a time stamp between its numeric forms: the fields (days 0 to
 * 365, hours 0 to 23, minutes and seconds 0 to 59, 0 <= fraction < 1),
 * total seconds, and the packed value 1000000000 + DDD*1000000 +
 * HH*10000 + MM*100 + SS (in days) with the fraction kept apart.  Kind 1
 * fields to total, 2 fields to packed, 3 packed to total, -1 total to
 * fields, -2 packed to fields, -3 total to packed; each kind sets its
 * outputs to 0 first, and an input out of range leaves them so.  With
 * wrap 1 a total below 0 or of 366 days or more is brought into range by
 * one 366-day span, the day moved by one.  Status KVR_OK;
 * KVR_BAD_ARGUMENT for a kind outside -3 to 3; KVR_TIME_STAMP_RANGE for
 * kind 0 or a value out of range. */
KVR_API void auttsc(int *kind, int *days, int *hours, int *minutes,
                    int *seconds, float *fraction, double *total, int *wrap,
                    int *status);
/* Time stamp text DDD:HH:MM:SS[.f] and values.  text must hold at least 20
 * characters: that is the caller's contract, no length is passed. */
KVR_API void auttsi(int *kind, char *text, int *decimals, int *days,
                    int *hours, int *minutes, int *seconds, float *fraction,
                    int *status);
KVR_API void auttsif(int *kind, char *text, int *decimals, int *days,
                     int *hours, int *minutes, int *seconds, float *fraction,
                     int *status);
/* Replaces trailing blanks and NULs of text (count characters, or up to the
 * NUL when count is 0) by NULs. */
KVR_API void tdubtnc(int *count, char *text);
/* Checks and normalises a date text DD-MMM-YY[YY] of length characters.
 * Positions beyond length are read as blanks and never written. */
KVR_API void tduvdtc(char *text, int *length, int *status);
/* A new text: the current local date, three blanks and the time; null when
 * the host cannot supply it. */
KVR_API void autdtm(char **text);

/* ------------------------------------------------------------------------
 * Coordinates, unit exponents, test signals.
 * ---------------------------------------------------------------------- */

/* A coordinate is two words: the node number (negative: invalid) and a
 * direction label of up to four characters, four-per-word text padded
 * with blanks or NULs.  Direction codes 1 to 9 name X, Y, Z, RX, RY, RZ
 * (the main directions, 1 to 6), EX, EY, EZ; the sign gives the sense,
 * "+" or "-"; 0 is no direction.  Letters of a label may be lower case. */

/* coord = (node, the label of code followed by blanks); label word 0 for
 * code 0 or beyond -9 to 9.  Returns 1 for a main direction, else 0. */
KVR_API unsigned int crdbld(int *node, int *code, int *coord);
/* Decodes coord: 1 for a main-direction label, with node, code (1 to 6)
 * and sign (1 or -1) set; else 0.  code is always set, to 0 when the
 * letters name no direction; a negative node sets nothing else, an E label
 * sets node, code 7 to 9 and sign, a missing or wrong sign leaves sign
 * unchanged. */
KVR_API unsigned int crdcod(int *coord, int *node, int *code, int *sign);
/* 1 when the nodes are equal and the four label characters agree pair by
 * pair, letters compared without case and a blank equal to a NUL. */
KVR_API unsigned int crdsam(int *a, int *b);
/* Main directions.  Mode 1: node and the signed code (-6 to 6) of coord; a
 * label that is not a main direction gives code 0, except that a bare X,
 * Y, Z, RX, RY or RZ is completed in coord to its "+" label and gives the
 * positive code.  Mode 2: coord from node and code as crdbld, any code of
 * the table; a negative node sets only the label word, to 0.  Other modes
 * do nothing.  Status KVR_OK; KVR_NEGATIVE_NODE in mode 1 for a negative
 * node (node and code untouched). */
KVR_API void autmcd(int *mode, int *coord, int *node, int *code, int *status);
/* E directions.  Mode 1: node and code of coord: 0 for a main-direction
 * label or an unknown one, the unsigned code 1 to 6 for main-direction
 * letters without a valid sign, 7 to 9 for a bare EX, EY or EZ, which is
 * completed in coord to its "+" label, and 0 for any other E label.
 * Mode 2: as autmcd, but a main direction leaves the label word 0.  Status
 * as autmcd. */
KVR_API void autacd(int *mode, int *coord, int *node, int *code, int *status);
/* Turns each blank of the four characters of a label word into a NUL. */
KVR_API void acdbtn(int *label);
/* Unit dimensions: exponents is three words, the exponents of length,
 * force and temperature.  ungexp gives those of data type 0 to 23 and
 * variant 0 or 1 from the library's table (variants 2 and 3: the squared
 * quantity of variant 0 or 1, every exponent doubled); type 0 gives 0, 0,
 * 0, while type 1 (whose exponents the caller holds), any other type and
 * any other variant leave exponents unchanged.  No status. */
KVR_API void ungexp(int *data_type, int *variant, int *exponents);
/* The exponents of numerator / denominator, each a five-word data
 * characteristic (data type, variant, and for type 1 its own three
 * exponents in words 3 to 5).  A side of type 0 or less, or one that
 * ungexp does not know, counts as 0, 0, 0.  No status. */
KVR_API void gdsexp(int *numerator, int *denominator, int *exponents);
/* Swept test signal of count samples in a new array (release with
 * host_free).  KVR_BAD_ARGUMENT and no array for a method other than 1, a
 * band frequency outside (0, 1/(2*interval)] or a count below 1; also
 * KVR_BAD_ARGUMENT, with a null array address, when memory is short. */
KVR_API void crtrig(int *kind, int *layout, int *method, float *interval,
                    int *count, float *band, float **samples, int *status);

#ifdef __cplusplus
}
#endif

#endif /* KVRLIB_H */
