// Records named on the command line: by number (7) or by their two
// coordinates (17Y+ 1Z+), optionally with a version (17Y+ 1Z+ v2).
#ifndef KVR_TOOLS_KVR_RECORD_REF_H_
#define KVR_TOOLS_KVR_RECORD_REF_H_

#include <optional>
#include <string>
#include <vector>

#include "kvr_file.h"
#include "records.h"

namespace kvr::tool {

// A coordinate as the library holds it: node and label word, the label
// normalised (upper case, NUL-filled) as the writer stores it.
struct Coordinate {
  int node = 0;
  int label = 0;
};

// The coordinate that `text` names (such as 17Y+, 17y+ or RZ-), read and
// normalised by the library; nullopt for a text that is no coordinate with
// a direction.
std::optional<Coordinate> ParseCoordinate(const std::string& text);

// Whether the stored coordinate (node, label) is `c`, with labels compared
// as the library compares them (case and blank/NUL padding aside).
bool SameCoordinate(int node, int label, const Coordinate& c);

// The record number that `text` names; nullopt unless it is a whole
// number from 1 to the int range.
std::optional<int> ParseRecordNumber(const std::string& text);

struct RecordRef {
  int number = 0;  // > 0: by number; 0: by coordinates
  Coordinate response, reference;
  int version = -1;  // by coordinates: -1 for the highest version
  int function = -1;  // by coordinates: a function kind's code, -1 for any
  // "7" or "17Y+ 1Z+" or "17Y+ 1Z+ version 2", for messages.
  std::string Describe() const;
};

// Reads the records that `tokens` name, in order: each is a record number,
// or two coordinates and an optional version "vN".  Throws Error with exit
// status 2 and a sentence naming the token for anything else; `what` names
// the argument in that sentence ("REC").
std::vector<RecordRef> ParseRecordRefs(const std::vector<std::string>& tokens,
                                       const std::string& what = "REC");

// Sets the function kind of every reference by coordinates in `refs` to the
// one `text` names (a code or a name, as --type takes it); an empty text
// leaves them.  Throws Error with exit status 2 for a text that names no
// kind; `option` names the option in that sentence.
void SetFunctionKind(std::vector<RecordRef>& refs, const std::string& text,
                     const std::string& option = "--function");

// The directory row of the record `ref` names: by number, or by key with
// the version asked for among the records of its function kind.  Without a
// kind, two coordinates whose records are of several function kinds (an
// FRF, its coherence, a time response) name none of them: Error saying
// which kinds they hold and that --function chooses.  Throws Error "no
// record ... in FILE" when there is none.
// With Truncated::kServe, a truncated file's records are those it still
// serves (served.h).
DirectoryRow FindRecord(const KvrFile& file, const RecordRef& ref,
                        Truncated truncated = Truncated::kRefuse);

// The help text of a --function option.
inline constexpr const char* kFunctionHelp =
    "of records named by coordinates, the one of this function kind: its "
    "number or its name, such as FRF, coherence or \"time response\"";

// The help text of a REC argument.
inline constexpr const char* kRecordHelp =
    "a record: its number, or its response and reference coordinates such "
    "as 17Y+ 1Z+ (the highest version; --function chooses among records of "
    "several function kinds), optionally followed by a version such as v2";

}  // namespace kvr::tool

#endif  // KVR_TOOLS_KVR_RECORD_REF_H_
