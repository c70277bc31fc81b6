/*
 * Reads kvrlib.h as text at run time and picks the enumerators out with regular expressions, so
 * the list follows the header without a second copy to maintain.
 */
#include "tests/support/status_names.h"

#include <fstream>
#include <regex>
#include <sstream>

namespace kvr::test {

std::vector<StatusName> PublishedStatuses(const std::string& enum_name) {
  std::ifstream in(std::string(KVR_SOURCE_DIR) + "/include/kvrlib.h");
  std::stringstream text;
  text << in.rdbuf();
  std::string header = text.str();
  // Comments may hold anything, '=' and names included.
  header = std::regex_replace(header, std::regex(R"(/\*[\s\S]*?\*/)"), " ");
  const std::regex body("enum " + enum_name + R"(\s*\{([^}]*)\})");
  std::smatch m;
  std::vector<StatusName> names;
  if (!std::regex_search(header, m, body)) return names;
  const std::string list = m[1];
  // An enumerator is found only with an explicit decimal value: a line such as "NAME = -5" counts,
  // a bare "NAME" does not.
  const std::regex item(R"(([A-Z][A-Z0-9_]*)\s*=\s*(-?\d+))");
  for (std::sregex_iterator it(list.begin(), list.end(), item), end; it != end;
       ++it) {
    names.push_back({(*it)[1], std::stoi((*it)[2])});
  }
  return names;
}

}  // namespace kvr::test
