/*
 * Builds CLI11 validators around lambdas that return an empty string to accept a value and a
 * sentence to refuse it. The number checks leave the text as typed, while the text check rewrites
 * its argument in place, so the option stores the converted bytes. A strict UTF-8 decoder decides
 * whether that conversion happens.
 */
#include "option_checks.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace kvr::tool {

CLI::Validator AboveZero() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        char* end = nullptr;
        const double v = std::strtod(text.c_str(), &end);
        // end shows empty text (nothing read) and trailing text such as 5Hz. strtod also accepts
        // inf and nan, and 1e999 overflows to infinity, which is why isfinite is tested.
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
        // from_chars takes neither leading blanks nor a plus sign, and reports 2147483648 as out
        // of range.
        if (ec != std::errc() || ptr != text.data() + text.size() || v < 0) {
          return text + " is not a node number, a whole number from 0 to 2147483647";
        }
        return "";
      },
      "NODE");
}

namespace {

// The code points of UTF-8 text; false when the text is no UTF-8.
bool DecodeUtf8(const std::string& text, std::vector<uint32_t>& points) {
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    const int n = b < 0x80 ? 1 : b >= 0xc2 && b <= 0xdf ? 2 : b >= 0xe0 && b <= 0xef ? 3
                           : b >= 0xf0 && b <= 0xf4     ? 4
                                                        : 0;
    if (n == 0 || i + static_cast<std::size_t>(n) > text.size()) return false;
    // For c3 a9, n is 2 and the mask 1f leaves 3; then 3 << 6 | 29 gives e9, the letter é.
    uint32_t cp = n == 1 ? b : b & (0x7fu >> n);
    for (int k = 1; k < n; ++k) {
      const unsigned char c = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      if ((c & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3fu);
    }
    // Refuses over-long forms, which spell a small code point in too many bytes.
    if ((n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000)) return false;
    points.push_back(cp);
    i += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

CLI::Validator StoredText(std::size_t room) {
  return CLI::Validator(
      [room](std::string& text) -> std::string {
        // The command line is UTF-8; files hold one byte a character.
        // Text that is no UTF-8 was typed in Latin-1 and stays as it is.
        std::vector<uint32_t> points;
        if (DecodeUtf8(text, points)) {
          std::string latin1;
          for (uint32_t cp : points) {
            if (cp > 0xff) {
              return "a character of '" + text +
                     "' cannot be stored: the file holds Latin-1 characters only";
            }
            latin1 += static_cast<char>(cp);
          }
          text = latin1;
        }
        // Measured after the conversion, so é counts once although it was typed as two bytes.
        if (text.size() > room) {
          return "the text holds at most " + std::to_string(room) +
                 " characters, not " + std::to_string(text.size());
        }
        return "";
      },
      "");
}

}  // namespace kvr::tool
