/*
 * Renders JSON values on one line and streams arrays of such lines to a stdio file. Append walks a
 * value recursively and serves both JsonLine and JsonLineBuilder, so their spacing agrees.
 * JsonRows writes each separator ahead of its row, which lets rows go out without knowing which is
 * last; Finish must follow the last one to close the array.
 */
#include "json.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include "text_table.h"

namespace kvr::tool {
namespace {

void Append(const Json& value, std::string& out) {
  if (value.is_object()) {
    out.push_back('{');
    bool first = true;
    for (const auto& [key, member] : value.items()) {
      if (!first) out.append(", ");
      first = false;
      out.append(Json(key).dump());
      out.append(": ");
      Append(member, out);
    }
    out.push_back('}');
  } else if (value.is_array()) {
    out.push_back('[');
    for (size_t i = 0; i < value.size(); ++i) {
      if (i > 0) out.append(", ");
      Append(value[i], out);
    }
    out.push_back(']');
  } else {
    // Invalid UTF-8 in a text becomes U+FFFD here, where dump's default would throw.
    out.append(value.dump(-1, ' ', false, Json::error_handler_t::replace));
  }
}

}  // namespace

Json JsonText(const std::string& text) { return Printable(text); }

Json JsonTextOrNull(const std::string& text) {
  return text.empty() ? Json(nullptr) : JsonText(text);
}

Json JsonNumber(double value) {
  if (!std::isfinite(value)) return nullptr;
  // Whole numbers as integers, so that a step of 1 reads 1, not 1.0.
  constexpr double kExact = 9007199254740992.0;  // 2^53
  // Below 2^53 the cast is exact: 3.0 is written 3, while 2.5 stays a double.
  if (value == std::trunc(value) && std::fabs(value) < kExact) {
    return static_cast<int64_t>(value);
  }
  return value;
}

std::string JsonLine(const Json& value) {
  std::string out;
  Append(value, out);
  return out;
}

void JsonLineBuilder::Key(const char* key) {
  // line_ starts as a lone brace, so a greater length means a member precedes this one.
  if (line_.size() > 1) line_.append(", ");
  line_.push_back('"');
  line_.append(key);
  line_.append("\": ");
}

JsonLineBuilder& JsonLineBuilder::Member(const char* key, const Json& value) {
  Key(key);
  Append(value, line_);
  return *this;
}

JsonLineBuilder& JsonLineBuilder::Member(const char* key, int64_t value) {
  Key(key);
  line_.append(std::to_string(value));
  return *this;
}

std::string JsonLineBuilder::Finish() {
  line_.push_back('}');
  // The move gives the line away, so a builder makes one object only.
  return std::move(line_);
}

void JsonRows::Add(const Json& row) { AddLine(JsonLine(row)); }

void JsonRows::AddLine(const std::string& line) {
  std::fputs(any_ ? ",\n  " : "[\n  ", out_);
  std::fwrite(line.data(), 1, line.size(), out_);
  any_ = true;
}

void JsonRows::Finish() {
  std::fputs(any_ ? "\n]\n" : "[]\n", out_);
  std::fflush(out_);
}

}  // namespace kvr::tool
