// JSON output for scripts: objects built member by member, strings as
// valid UTF-8 (stored texts pass through Printable first).
#ifndef KVR_TOOLS_KVR_JSON_H_
#define KVR_TOOLS_KVR_JSON_H_

#include <cstdint>
#include <string>
#include <vector>

namespace kvr::tool {

// A JSON string literal of `text`, quotes included.
std::string JsonString(const std::string& text);

class JsonObject {
 public:
  JsonObject& Add(const std::string& key, const std::string& value);
  JsonObject& Add(const std::string& key, const char* value);
  JsonObject& Add(const std::string& key, int64_t value);
  JsonObject& Add(const std::string& key, int value) {
    return Add(key, int64_t{value});
  }
  JsonObject& Add(const std::string& key, bool value);
  JsonObject& Add(const std::string& key, const JsonObject& value);
  JsonObject& AddNull(const std::string& key);
  // `json` is already JSON text (a number, an array, ...).
  JsonObject& AddRaw(const std::string& key, const std::string& json);
  std::string str() const;

 private:
  std::vector<std::string> members_;
};

// "[a,b,...]" of JSON texts, one a line.
std::string JsonArray(const std::vector<std::string>& items);

// A finite number as JSON, null otherwise.
std::string JsonNumber(double value);

}  // namespace kvr::tool

#endif  // KVR_TOOLS_KVR_JSON_H_
