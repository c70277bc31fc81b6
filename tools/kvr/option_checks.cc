#include "option_checks.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace kvr::tool {

CLI::Validator AboveZero() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        char* end = nullptr;
        const double v = std::strtod(text.c_str(), &end);
        if (end == text.c_str() || *end != '\0' || !std::isfinite(v) || !(v > 0)) {
          return text + " is not a number greater than 0";
        }
        return "";
      },
      "NUMBER > 0");
}

CLI::Validator NodeNumber() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        int32_t v = 0;
        const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        if (ec != std::errc() || ptr != text.data() + text.size() || v < 0) {
          return text + " is not a node number, a whole number from 0 to 2147483647";
        }
        return "";
      },
      "NODE");
}

}  // namespace kvr::tool
