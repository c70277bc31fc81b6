/*
 * Turns command-line words into record references and finds the directory row that a reference
 * names. ParseRecordRefs builds a RecordRef from a record number, or from two coordinates and an
 * optional version; SetFunctionKind can then add a function kind, which must happen before
 * FindRecord because it changes the search. FindRecord returns one row, looked up through the
 * library or, for a truncated file, among the rows still served. Words that cannot be read raise
 * an error with kUsageError, while a well-formed reference without a record raises one without it.
 */
#include "record_ref.h"

#include <fmt/format.h>

#include <cctype>
#include <charconv>

#include <algorithm>
#include <set>

#include "coord_text.h"
#include "kvrlib.h"
#include "listing.h"
#include "quantities.h"
#include "served.h"
#include "status_text.h"

namespace kvr::tool {
namespace {

constexpr int kUsageError = 2;
constexpr int kTextToCoordinate = 2;
constexpr int kCoordRoom = 20;
constexpr int kFunctionFile = KVRH_FUNCTION_FILE;
constexpr int kByKey = 2;
constexpr int kNoRecord = -6;
// Stand in the key where a version would be. Both are negative, so neither can equal a version
// from ParseVersion, which is 0 or more.
constexpr int kHighestVersion = -1;
constexpr int kLowestVersion = -2;
constexpr int kFunctionField = 51;

// Accepts the text only if the whole of it is one int of at least `least`. "12x" fails because
// parsing stops before the end, and 2147483648 fails because from_chars reports it out of range
// instead of wrapping.
std::optional<int> WholeNumber(const char* begin, const char* end, int least) {
  if (begin == end) return std::nullopt;
  int value = 0;
  const auto [ptr, ec] = std::from_chars(begin, end, value);
  if (ec != std::errc() || ptr != end || value < least) return std::nullopt;
  return value;
}

// "v2" or "V2": a version of 0 or more.
std::optional<int> ParseVersion(const std::string& text) {
  if (text.size() < 2 || (text[0] != 'v' && text[0] != 'V')) return std::nullopt;
  return WholeNumber(text.data() + 1, text.data() + text.size(), 0);
}

[[noreturn]] void Refuse(const std::string& what, const std::string& token,
                         const std::string& why) {
  throw Error(fmt::format("{} {}: {}", what, token, why), kUsageError);
}

// Why `token` names no record, as the end of a sentence.
std::string WhyNoRecord(const std::string& token) {
  const bool digits = !token.empty() &&
                      token.find_first_not_of("0123456789") == std::string::npos;
  // ParseRecordNumber has already refused the token, so a text of digits alone is either all zeros
  // ("000") or too large for an int ("2147483648"); no third case is left to explain.
  if (digits) {
    return token.find_first_not_of('0') == std::string::npos
               ? "record numbers start at 1"
               : "a record number is at most 2147483647";
  }
  if (token.size() > 1 && token[0] == '-' &&
      token.find_first_not_of("0123456789", 1) == std::string::npos) {
    return "a record number is not negative; record numbers start at 1";
  }
  return "not a record number nor a coordinate such as 17Y+";
}

// Whether a normalised coordinate text ends in one of the directions
// X+ to RZ- or EX+ to EZ-.
bool NamesDirection(const std::string& text) {
  static constexpr const char* kDirections[] = {
      "X+", "X-", "Y+", "Y-", "Z+", "Z-", "RX+", "RX-", "RY+", "RY-",
      "RZ+", "RZ-", "EX+", "EX-", "EY+", "EY-", "EZ+", "EZ-"};
  // The rest after the node digits must equal a direction in full: "17RY+" leaves "RY+", which
  // matches that entry and not "Y+".
  const size_t letter = text.find_first_not_of("0123456789");
  if (letter == std::string::npos) return false;
  for (const char* d : kDirections) {
    if (text.compare(letter, std::string::npos, d) == 0) return true;
  }
  return false;
}

// "frequency response function" or "function 40" of a code.
std::string FunctionText(int code) {
  const std::string name = FunctionKindName(code);
  return name.empty() ? fmt::format("function {}", code) : name;
}

// The directory row kvrloc gives for a key; nullopt when there is none.
std::optional<DirectoryRow> Locate(const KvrFile& file, const RecordRef& ref, int version) {
  int ftype = kFunctionFile, unit = file.unit(), lookup = kByKey, n = 0;
  int key[5] = {ref.response.node, ref.response.label, ref.reference.node,
                ref.reference.label, version};
  int location[2] = {0, 0}, status = 0;
  kvrloc(&ftype, &unit, &lookup, &n, key, location, &status);
  if (status == kNoRecord) return std::nullopt;
  // Only kNoRecord means that the key has no record. Another nonzero status is reported as a
  // failed read, so that trouble with the file is not mistaken for an absent record.
  if (status != 0) {
    file.FailRead(fmt::format("cannot find record {} in {}", ref.Describe(), file.path()),
                  status);
  }
  // Built from n, location and key as they stand after the call, so a change the library makes to
  // the key shows in the row.
  return DirectoryRow{n,      location[0], location[1], key[0],
                      key[1], key[2],      key[3],      key[4]};
}

[[noreturn]] void NoRecord(const KvrFile& file, const RecordRef& ref) {
  throw Error(fmt::format("no record {} in {} (status {})", ref.Describe(), file.path(),
                          kNoRecord));
}

struct KindOf {
  DirectoryRow row;
  int function = 0;
};

// The records of ref's two coordinates with their function kinds, read
// from their headers, in number order: of the directory, or those a
// truncated file serves.
std::vector<KindOf> RecordsOfPair(const KvrFile& file, const RecordRef& ref,
                                  const ServedRecords* served) {
  std::vector<KindOf> found;
  for (const DirectoryRow& row : served != nullptr ? served->rows : ListDirectory(file)) {
    // Coordinates are compared before the header is read, so the cost in header reads grows with
    // the records of this pair and not with the size of the directory.
    if (!SameCoordinate(row.node1, row.label1, ref.response) ||
        !SameCoordinate(row.node2, row.label2, ref.reference)) {
      continue;
    }
    int function = 0;
    IntField(ReadHeader(file, row), kFunctionField, function);
    found.push_back({row, function});
  }
  return found;
}

}  // namespace

void SetFunctionKind(std::vector<RecordRef>& refs, const std::string& text,
                     const std::string& option) {
  if (text.empty()) return;
  const int code = ParseFunctionKind(text, option);
  for (RecordRef& ref : refs) {
    // A record number already names one record, so a kind given for the whole command leaves such
    // references as they are.
    if (ref.number == 0) ref.function = code;
  }
}

std::optional<Coordinate> ParseCoordinate(const std::string& text) {
  if (text.empty() || text.size() > kCoordRoom) return std::nullopt;
  std::string padded = text;
  // autitc is given a field of fixed length, so a shorter text is filled up with blanks; a longer
  // one was refused above, since resize would cut it.
  padded.resize(kCoordRoom, ' ');
  int coord[2] = {0, 0}, type = kTextToCoordinate, status = 0;
  autitc(&type, coord, padded.data(), kCoordRoom, &status);
  if (status != 0 || coord[1] == 0) return std::nullopt;
  // A node number may carry any label the files hold; without one, only a
  // direction makes the text a coordinate rather than a misspelt word.
  const std::string normal = CoordinateText(coord[0], coord[1]);
  const bool node = std::isdigit(static_cast<unsigned char>(text[0])) != 0;
  if (normal == "?" || (!node && !NamesDirection(normal))) return std::nullopt;
  return Coordinate{coord[0], coord[1]};
}

bool SameCoordinate(int node, int label, const Coordinate& c) {
  int a[2] = {node, label}, b[2] = {c.node, c.label};
  return crdsam(a, b) != 0;
}

std::optional<int> ParseRecordNumber(const std::string& text) {
  // Refusing 0 here leaves number 0 free to mark a reference made by coordinates, which
  // SetFunctionKind and FindRecord rely on.
  return WholeNumber(text.data(), text.data() + text.size(), 1);
}

std::string RecordRef::Describe() const {
  if (number > 0) return fmt::format("{}", number);
  std::string s = fmt::format("{} {}", CoordinateText(response.node, response.label),
                              CoordinateText(reference.node, reference.label));
  // A negative version or function means that none was given; version 0 is a real version and is
  // written out.
  if (version >= 0) s += fmt::format(" version {}", version);
  if (function >= 0) s += fmt::format(" of function kind {}", FunctionText(function));
  return s;
}

std::vector<RecordRef> ParseRecordRefs(const std::vector<std::string>& tokens,
                                       const std::string& what) {
  std::vector<RecordRef> refs;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const std::string& t = tokens[i];
    RecordRef ref;
    // The number is tried first, so a bare "17" is record 17 and never half of a pair. For
    // example, "5 17Y+ 1Z+ v2" gives two references: record 5, and the pair at version 2.
    if (std::optional<int> n = ParseRecordNumber(t)) {
      ref.number = *n;
      refs.push_back(ref);
      continue;
    }
    const std::optional<Coordinate> response = ParseCoordinate(t);
    if (!response) Refuse(what, t, WhyNoRecord(t));
    if (i + 1 == tokens.size()) {
      Refuse(what, t,
             "a coordinate names a record together with a second one, such "
             "as 17Y+ 1Z+");
    }
    const std::string& t2 = tokens[++i];
    const std::optional<Coordinate> reference = ParseCoordinate(t2);
    if (!reference) {
      Refuse(what, t + " " + t2,
             fmt::format("{} is no coordinate such as 1Z+", t2));
    }
    ref.response = *response;
    ref.reference = *reference;
    // A version is looked for only after a pair. A word in v that reads as a coordinate is left to
    // start the next reference; any other is taken as a version, so "vx" is refused with the
    // sentence about versions. An empty word fails the test on its first character and is refused
    // on the next turn of the loop.
    if (i + 1 < tokens.size() && (tokens[i + 1][0] == 'v' || tokens[i + 1][0] == 'V') &&
        !ParseCoordinate(tokens[i + 1])) {
      const std::optional<int> v = ParseVersion(tokens[++i]);
      if (!v) {
        Refuse(what, tokens[i], "a version is v followed by a whole number, such as v2");
      }
      ref.version = *v;
    }
    refs.push_back(ref);
  }
  return refs;
}

// The served row of ref (by key: the version asked for, the highest when
// `highest`, else the lowest).
const DirectoryRow* ServedRowOf(const ServedRecords& served, const RecordRef& ref,
                                bool highest = true) {
  const DirectoryRow* found = nullptr;
  for (const DirectoryRow& r : served.rows) {
    if (!SameCoordinate(r.node1, r.label1, ref.response) ||
        !SameCoordinate(r.node2, r.label2, ref.reference))
      continue;
    // Without a version, a row replaces the one found when "its version is greater" agrees with
    // `highest`: versions 3, 1, 2 give 3 or 1. On equal versions the highest search keeps the
    // first row and the lowest takes the last, so FindRecord still sees two different record
    // numbers and goes on to compare kinds.
    if (ref.version >= 0 ? r.version == ref.version
                         : found == nullptr || (r.version > found->version) == highest)
      found = &r;
  }
  return found;
}

DirectoryRow FindRecord(const KvrFile& file, const RecordRef& ref,
                        Truncated truncated) {
  if (ref.number > 0) return FindRecord(file, ref.number, truncated);
  const ServedRecords* served =
      truncated == Truncated::kServe ? TruncatedRecords(file) : nullptr;
  // Never returns, because NoRecord throws; the code after a call to it may therefore dereference
  // the optional it tested.
  auto none = [&]() {
    if (served != nullptr) NotServed(file, *served, ref.Describe());
    NoRecord(file, ref);
  };
  auto answer = [&](const DirectoryRow& row) {
    if (served != nullptr) SayWhatIsServed(file, *served);
    return row;
  };
  // The lookup key has no place for a function kind, so the pair's headers are searched instead.
  // With versions 1 and 2 of kind 40 and version 3 of kind 41, asking for kind 40 gives version 2,
  // the highest of that kind and not of the pair.
  if (ref.function >= 0) {
    std::optional<DirectoryRow> best;
    for (const KindOf& k : RecordsOfPair(file, ref, served)) {
      if (k.function != ref.function) continue;
      if (ref.version >= 0 ? k.row.version == ref.version
                           : !best || k.row.version > best->version) {
        best = k.row;
      }
    }
    if (!best) none();
    return answer(*best);
  }
  // The highest and lowest versions together show whether the pair has more than one record,
  // without reading a header: equal record numbers mean just one.
  std::optional<DirectoryRow> found, lowest;
  if (served != nullptr) {
    if (const DirectoryRow* row = ServedRowOf(*served, ref)) found = *row;
    if (const DirectoryRow* row = ServedRowOf(*served, ref, false)) lowest = *row;
  } else {
    found = Locate(file, ref, ref.version >= 0 ? ref.version : kHighestVersion);
    if (found && ref.version < 0) lowest = Locate(file, ref, kLowestVersion);
  }
  if (!found) none();
  // A version names one record, and a pair of one record is answered by
  // the lookup alone; several are told apart by their function kinds.
  if (ref.version >= 0 || !lowest || lowest->number == found->number) {
    return answer(*found);
  }
  const std::vector<KindOf> all = RecordsOfPair(file, ref, served);
  std::set<int> kinds;
  for (const KindOf& k : all) kinds.insert(k.function);
  // Several versions of one kind are no conflict, and the highest is returned below. Two kinds are
  // refused, because the highest version would silently pick one of them.
  if (kinds.size() > 1) {
    std::string listed;
    for (const KindOf& k : all) {
      listed += fmt::format("{}record {} v{} {}", listed.empty() ? "" : ", ", k.row.number,
                            k.row.version, FunctionText(k.function));
    }
    throw Error(fmt::format("{} in {} names records of {} function kinds ({}): choose one "
                            "with --function, or a version",
                            ref.Describe(), file.path(), kinds.size(), listed));
  }
  return answer(*found);
}

}  // namespace kvr::tool
