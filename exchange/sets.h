// Data sets 151 (the header of a test's file) and 164 (its units): their
// fields in memory, read from the lines between a data set's delimiters
// and written back in the layout's columns.
#ifndef KVR_EXCHANGE_SETS_H_
#define KVR_EXCHANGE_SETS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kvr::uff {

// Data set 164.  Factors say how many of the file's units make one SI
// unit (length 1000 for millimetres); a value in the file's units becomes
// SI when divided by the factors raised to its unit exponents.
struct Units164 {
  int64_t code = 1;          // 1 SI ... 10 MN, 9 user defined
  std::string description;   // documentation only
  int64_t temperature_mode = 2;  // 1 absolute, 2 relative
  double length = 1, force = 1, temperature = 1;
  double temperature_offset = 0;
};

// The units of a file without data set 164.
Units164 SiUnits();
// True when every factor is 1: values need no conversion.
bool IsSi(const Units164& u);
// True when both name the same system with the same factors.
bool SameSystem(const Units164& a, const Units164& b);
// The short name of a units code ("MM" for 5); "" for a code outside 1 to 10.
std::string_view SystemName(int64_t code);
// The names of the length and force units of a code ("mm", "mN"); empty
// for the user-defined system and unknown codes.
std::string_view LengthName(int64_t code);
std::string_view ForceName(int64_t code);

// Data set 151.
struct Header151 {
  std::string model_name, description, db_app;
  std::string date_db_created, time_db_created;
  int64_t version_db1 = 0, version_db2 = 0, file_type = 0;
  std::string date_db_saved, time_db_saved;
  std::string program;
  std::string date_file_written, time_file_written;
};

// Reads the records of a data set 164 (the lines between the number line
// and the closing delimiter).  False with a reason for lines that do not
// hold one, and for factors that are no finite positive numbers of a
// plausible size, which no value could be converted with.
bool ParseUnits(const std::vector<std::string_view>& lines, Units164& out,
                std::string& reason);
// Reads the records of a data set 151; records that are missing or short
// leave their fields empty (writers differ in what they put after the date
// and time of records 4 and 7).  False with a reason when an integer field
// of record 4 holds something else.
bool ParseHeader(const std::vector<std::string_view>& lines, Header151& out,
                 std::string& reason);

// Append the data set, delimiters included, to out.  Texts are cut to
// their columns; line ends inside them become blanks.
void AppendUnits(const Units164& u, std::string& out);
void AppendHeader(const Header151& h, std::string& out);

}  // namespace kvr::uff

#endif  // KVR_EXCHANGE_SETS_H_
