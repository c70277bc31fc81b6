// JSON output for scripts, on nlohmann-json: values are its ordered JSON
// (members stay in the order they are set), texts pass through Printable
// first, so that they are valid UTF-8, and listings are written a row at a
// time as their records are read.
#ifndef KVR_TOOLS_KVR_JSON_H_
#define KVR_TOOLS_KVR_JSON_H_

#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

namespace kvr::tool {

using Json = nlohmann::ordered_json;

// A stored text as JSON: its Printable form.
Json JsonText(const std::string& text);

// A text as JSON, null when it is empty.
Json JsonTextOrNull(const std::string& text);

// A finite number as JSON, written as its shortest decimal (a whole
// number without a fraction); null otherwise.
Json JsonNumber(double value);

// The text of `value` on one line, with ", " between members and ": "
// after keys.
std::string JsonLine(const Json& value);

// The line of a JSON object as JsonLine writes it, made member by member
// without making the object first, for rows written by the million.  Keys
// are plain words that need no escapes.
class JsonLineBuilder {
 public:
  JsonLineBuilder& Member(const char* key, const Json& value);
  JsonLineBuilder& Member(const char* key, int64_t value);
  std::string Finish();

 private:
  void Key(const char* key);
  std::string line_ = "{";
};

// A JSON array written to `out` a row at a time: "[", each row on a line
// of its own, "]" (or "[]" for none) and a line end.
class JsonRows {
 public:
  explicit JsonRows(std::FILE* out) : out_(out) {}
  void Add(const Json& row);
  // A row given as its line, as JsonLine or JsonLineBuilder make it.
  void AddLine(const std::string& line);
  void Finish();

 private:
  std::FILE* out_;
  bool any_ = false;
};

}  // namespace kvr::tool

#endif  // KVR_TOOLS_KVR_JSON_H_
