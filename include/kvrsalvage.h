/* kvrsalvage.h: recovering the records of a damaged or truncated KVR
 * function file into a new file.
 *
 * Salvage reads the damaged file as plain blocks (it never opens it through
 * the library, which refuses many damaged files) and copies every record
 * whose numeric header, text header and element data lie wholly in the
 * file and are sound, with its record number, coordinates, version, set
 * and measurement numbers, into a new file written through libkvrlib (the
 * process's numbering settings are put back as they were).  It finds records through the
 * directory chain as far as the chain is sound; where the chain is broken
 * (a destroyed or unreadable directory block, a link out of the file), it
 * also searches the blocks that no surviving directory entry claims for
 * record headers.  Each record it finds and does not copy is reported with
 * the reason.  The damaged file is never written.
 *
 * Link with -lkvrsalvage -lkvrlib.  Compiles as C99 and as C++. */
#ifndef KVRSALVAGE_H_
#define KVRSALVAGE_H_

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32) && defined(KVRSALVAGE_BUILDING)
#define KVRS_API __declspec(dllexport)
#elif defined(KVRSALVAGE_BUILDING)
#define KVRS_API __attribute__((visibility("default")))
#else
#define KVRS_API
#endif

/* Statuses of kvrs_salvage (negative; 0 is success). */
enum kvrs_status {
  KVRS_OK = 0,
  KVRS_SOURCE_UNREADABLE = -31001, /* the damaged file cannot be read */
  KVRS_NOT_FUNCTION_FILE = -31002, /* its sound header names another type */
  KVRS_DESTINATION_EXISTS = -31003, /* the new file exists already */
  KVRS_DESTINATION_FAILED = -31004, /* the new file could not be made or
                                     * closed; result.library_status says
                                     * what the library reported */
  KVRS_BAD_ARGUMENT = -31005        /* a null name or result */
};

/* What a salvage found. */
typedef struct kvrs_result {
  long long file_bytes;    /* bytes the damaged file holds */
  long long file_blocks;   /* whole 512-byte blocks among them */
  int header_sound;        /* 1 when block 1 is a readable KVR header */
  int header_last_block;   /* the last block the header claims (0 unknown) */
  int header_records;      /* the records the header counts (0 unknown) */
  int truncated;           /* 1: fewer blocks than the header claims, or a
                            * part block at the end */
  int chain_sound;         /* 1: the directory chain was read to its end */
  int recovered;           /* records copied into the new file */
  int left_out;            /* records found and not copied */
  int library_status;      /* the library's status for DESTINATION_FAILED */
} kvrs_result;

/* Called once for each record left out: its record number (0 when not
 * known), its first block, and a sentence that says why. */
typedef void (*kvrs_note)(void *context, int record_number, int first_block,
                          const char *why);

/* Salvages source into destination, a new file (never overwritten), under
 * unit (0: a unit number not in use is chosen).  Fills result; calls note
 * (when not null) for each record left out.  Returns KVRS_OK when the new
 * file was written, even when records were left out (result.left_out). */
KVRS_API int kvrs_salvage(const char *source, const char *destination,
                          int unit, kvrs_result *result, kvrs_note note,
                          void *context);

/* A sentence that says what a status of kvrs_salvage or kvrs_truncation
 * means, such as "the new file exists already; salvage writes a new file",
 * lower case without a final stop, for a host to put after the name it
 * concerns.  Never NULL: another value reads "libkvrsalvage reported an
 * unexpected status"; the text is static. */
KVRS_API const char *kvrs_strerror(int status);

/* Describes the KVR file at path when it is cut short, that is when it
 * holds fewer whole blocks than the last block its header (read in either
 * byte order) counts: the one sentence that every report of a truncated file
 * gives, "the file is truncated at block N of M; kvr salvage copies the
 * records it still holds", N being the last whole block the file holds and
 * M the header's last block.  Copies the sentence into text, cut to size - 1
 * bytes and terminated when size is above 0, and returns its whole length
 * (size 0 asks for the length alone).  Returns 0 when the file is not
 * truncated or block 1 is no readable KVR header, KVRS_SOURCE_UNREADABLE
 * when path cannot be read, and KVRS_BAD_ARGUMENT for a null path, a
 * negative size, or a null text with a size above 0.  Reads block 1 and the
 * file's size only; writes nothing and needs no open unit. */
KVRS_API int kvrs_truncation(const char *path, char *text, int size);

#ifdef __cplusplus
}
#endif

#endif /* KVRSALVAGE_H_ */
