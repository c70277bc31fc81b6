// Reading everything an open KVR file offers, as a host would, for the fuzz
// targets: attributes, the directory, lookups by number and key, every
// record's headers and values, and the text of every header field.
#ifndef KVR_FUZZ_EXPLORE_H_
#define KVR_FUZZ_EXPLORE_H_

#include <array>
#include <cstddef>
#include <vector>

namespace kvr::fuzz {

// One directory entry as listed: record number, first block, block count
// and the five key words.
using Entry = std::array<int, 8>;

// Reads every attribute of the file open under unit.
void ReadAttributes(int unit);

// Lists the directory of the function file open under unit (whole and by
// ranges) and returns the entries of the whole listing.  file_blocks bounds
// the rows that the listing can hold: 15 a directory block.
std::vector<Entry> ListFunctionFile(int unit, size_t file_blocks);

// Looks each entry up by number and by key (exact, highest and lowest
// version), and asks for the next free number.
void LookUp(int unit, const std::vector<Entry>& entries);

// Reads the headers and values of each entry's record and renders every
// text field of its headers.
void ReadRecords(int unit, const std::vector<Entry>& entries,
                 size_t file_blocks);

// Follows the directory chain of a file of any type block by block, finds
// each entry through diracc and, for types other than function files,
// renders the headers of each record it names as records of ftype.
void WalkDirectory(int ftype, int unit, size_t file_blocks);

// Renders every text field of a header pair as a record of ftype, into a
// full-width buffer, a short one and packed words.
void RenderFields(int ftype, int* header, int* text_header);

// Lists the file name whole in kvrfuhf calls under unit, which no file
// holds: first without room, then into arrays of exactly the rows it asks
// for.  The unit is free again afterwards.
void ListWholeFile(const char* name, int unit);

// Everything above that applies to a file of ftype open under unit.
void ExploreOpenFile(int ftype, int unit, size_t file_blocks);

}  // namespace kvr::fuzz

#endif  // KVR_FUZZ_EXPLORE_H_
