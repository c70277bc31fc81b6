/*
 * Builds JSON directly as text, with no tree behind it. Each Add turns its value into a JSON
 * fragment and ends in AddRaw, which stores a finished "key: value" string; str() joins these in
 * the order added. A nested object is therefore copied as it stands at that moment, and a key
 * added twice appears twice.
 */
#include "json.h"

#include <fmt/format.h>

#include <cmath>

#include "text_table.h"

namespace kvr::tool {

std::string JsonString(const std::string& text) {
  std::string s = "\"";
  // Only the quote and the backslash are escaped here; other characters go out just as Printable
  // returns them.
  for (char c : Printable(text)) {
    switch (c) {
      case '"': s.append("\\\""); break;
      case '\\': s.append("\\\\"); break;
      default: s.push_back(c);
    }
  }
  s.push_back('"');
  return s;
}

JsonObject& JsonObject::Add(const std::string& key, const std::string& value) {
  return AddRaw(key, JsonString(value));
}

// Without this overload a string literal would convert to bool rather than std::string, and print
// as true.
JsonObject& JsonObject::Add(const std::string& key, const char* value) {
  return AddRaw(key, JsonString(value));
}

JsonObject& JsonObject::Add(const std::string& key, int64_t value) {
  return AddRaw(key, fmt::format("{}", value));
}

JsonObject& JsonObject::Add(const std::string& key, bool value) {
  return AddRaw(key, value ? "true" : "false");
}

JsonObject& JsonObject::Add(const std::string& key, const JsonObject& value) {
  return AddRaw(key, value.str());
}

JsonObject& JsonObject::AddNull(const std::string& key) { return AddRaw(key, "null"); }

JsonObject& JsonObject::AddRaw(const std::string& key, const std::string& json) {
  members_.push_back(fmt::format("{}: {}", JsonString(key), json));
  return *this;
}

std::string JsonObject::str() const {
  std::string s = "{";
  for (size_t i = 0; i < members_.size(); ++i) {
    if (i > 0) s.append(", ");
    s.append(members_[i]);
  }
  s.push_back('}');
  return s;
}

std::string JsonArray(const std::vector<std::string>& items) {
  if (items.empty()) return "[]";
  std::string s = "[\n";
  for (size_t i = 0; i < items.size(); ++i) {
    s.append("  ");
    s.append(items[i]);
    s.append(i + 1 < items.size() ? ",\n" : "\n");
  }
  s.push_back(']');
  return s;
}

std::string JsonNumber(double value) {
  // JSON has no form for NaN or infinity.
  return std::isfinite(value) ? fmt::format("{}", value) : "null";
}

}  // namespace kvr::tool
