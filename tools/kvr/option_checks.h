// Checks of option values whose failures read as one short sentence
// (CLI11's own number checks print the whole range of a double).
#ifndef KVR_TOOLS_KVR_OPTION_CHECKS_H_
#define KVR_TOOLS_KVR_OPTION_CHECKS_H_

#include <CLI/CLI.hpp>
#include <cstddef>

namespace kvr::tool {

// A number greater than 0.
CLI::Validator AboveZero();

// A node number: a whole number from 0 to 2147483647.
CLI::Validator NodeNumber();

// A text for a field of room characters: UTF-8 from the command line is
// turned into the Latin-1 the file holds; a character beyond Latin-1, or
// a text longer than room, is refused rather than stored garbled or cut.
CLI::Validator StoredText(std::size_t room);

}  // namespace kvr::tool

#endif  // KVR_TOOLS_KVR_OPTION_CHECKS_H_
