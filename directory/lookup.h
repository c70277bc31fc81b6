// Directory lookup and listing for function files: find a record by number
// or key, tell the next free number, and list the entries in use in order
// of record number.
#ifndef KVR_DIRECTORY_LOOKUP_H_
#define KVR_DIRECTORY_LOOKUP_H_

#include <span>

#include <cstdint>

namespace kvr {

// Lookups of kvrloc.
inline constexpr int kLookupNextNumber = 0;
inline constexpr int kLookupByNumber = 1;
inline constexpr int kLookupByKey = 2;

// Key versions of a lookup by key: 0 or more an exact version.
inline constexpr int kHighestVersion = -1;
inline constexpr int kLowestVersion = -2;

// Words per row of a listing: a copy of a directory entry.
inline constexpr int kRowWords = 8;

// kvrloc.  record_number and key are in, out as the lookup says; location
// receives the record's (first_block, block_count).
int LookupRecord(int file_type, int unit, int lookup, int& record_number,
                 std::span<int, 5> key, std::span<int, 2> location);

// kvrdir.  range is (first, last), or first 0 for every record; count
// receives the rows written into list, entry_words 8 once the file is seen
// to hold records.  list must hold record_count rows (header word 126) for
// the whole directory, last - first + 1 rows for a range: no more are ever
// written, whatever a damaged directory holds.  A chain that loops, points
// back or beyond the file's last block, or whose length differs from the
// header's directory_blocks, ends the listing with kTransferFailed.
// capacity, when not negative, bounds the rows written further: a list
// sized from an earlier DirectorySize stays safe when a writer elsewhere
// adds records between the two calls (the listing then ends at capacity).
int ListDirectory(int file_type, int unit, const int range[2], int& count,
                  int& entry_words, int* list, int64_t capacity = -1);

// The record count and the directory block count (file header words 126
// and 128) as ListDirectory finds them, to size its list: a whole listing
// writes no more than the smaller of the record count and 15 rows per
// directory block.
int DirectorySize(int file_type, int unit, int& records, int& directory_blocks);

// dirsrt: orders rows by column key_column (from 1); first_key and
// last_key receive the key of the first and the last row.  Nothing happens
// for fewer than one row or a key column outside the row.
void SortRows(int row_count, int row_length, int* rows, int key_column,
              int& first_key, int& last_key);

}  // namespace kvr

#endif  // KVR_DIRECTORY_LOOKUP_H_
