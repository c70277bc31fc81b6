// UFF text for tests, written here with printf formats independently of
// the converter's own writer, so that the reader is tested against the
// layout itself.
#ifndef KVR_TESTS_EXCHANGE_UFF_BUILDER_H_
#define KVR_TESTS_EXCHANGE_UFF_BUILDER_H_

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace kvr::test {

struct UffLayout {
  int type = 2;            // ordinate data type 2, 4, 5, 6
  bool even = true;
  bool binary = false;
  bool big_endian = false; // 58b byte order
  int abscissa_bytes = 8;  // 58b, uneven double: 8 or 4
  std::string eol = "\n";
  int64_t count = -1;      // record 7's N; -1: the number of values given
  double minimum = 0.5, increment = 0.25;
  int response_node = 1234, response_direction = 3;
  int reference_node = 1, reference_direction = -4;
  int format = 2;          // 58b floating-point format
  int order_code = 0;      // 58b byte order field; 0: from big_endian
  int64_t byte_count = -1; // 58b byte count; -1: the bytes written
};

// The numbers of record 12 in stream order (per value: abscissa when
// uneven, then real, then imaginary part).
inline std::string BuildUff(const UffLayout& s, const std::vector<double>& numbers) {
  const int k = (s.type == 5 || s.type == 6) ? 2 : 1;
  const int per_value = k + (s.even ? 0 : 1);
  const int64_t n = s.count >= 0 ? s.count
                                 : static_cast<int64_t>(numbers.size()) / per_value;
  const bool dbl = s.type == 4 || s.type == 6;
  std::string values;
  if (s.binary) {
    for (size_t i = 0; i < numbers.size(); ++i) {
      const bool x = !s.even && i % static_cast<size_t>(per_value) == 0;
      const int size = dbl ? ((x && s.abscissa_bytes == 4) ? 4 : 8) : 4;
      unsigned char b[8];
      if (size == 8) {
        const double v = numbers[i];
        uint64_t u;
        std::memcpy(&u, &v, 8);
        for (int j = 0; j < 8; ++j) {
          b[s.big_endian ? 7 - j : j] = static_cast<unsigned char>(u >> (8 * j));
        }
      } else {
        const float v = static_cast<float>(numbers[i]);
        uint32_t u;
        std::memcpy(&u, &v, 4);
        for (int j = 0; j < 4; ++j) {
          b[s.big_endian ? 3 - j : j] = static_cast<unsigned char>(u >> (8 * j));
        }
      }
      values.append(reinterpret_cast<const char*>(b), static_cast<size_t>(size));
    }
  } else {
    // Field widths of one line, as record 12's formats give them.
    std::vector<int> widths;
    if (!dbl) widths.assign(6, 13);
    else if (s.even) widths.assign(4, 20);
    else if (s.type == 4) widths = {13, 20, 13, 20};
    else widths = {13, 20, 20};
    size_t f = 0;
    char buf[64];
    for (double v : numbers) {
      if (widths[f] == 13) std::snprintf(buf, sizeof buf, "%13.5E", v);
      else std::snprintf(buf, sizeof buf, "%20.12E", v);
      values += buf;
      if (++f == widths.size()) {
        values += s.eol;
        f = 0;
      }
    }
    if (f != 0) values += s.eol;
  }
  char line[200];
  std::string out = "    -1" + s.eol;
  if (s.binary) {
    const int order = s.order_code != 0 ? s.order_code : (s.big_endian ? 2 : 1);
    const int64_t bytes = s.byte_count >= 0 ? s.byte_count : static_cast<int64_t>(values.size());
    std::snprintf(line, sizeof line, "%6d%c%6d%6d%12d%12lld%6d%6d%12d%12d", 58, 'b', order,
                  s.format, 11, static_cast<long long>(bytes), 0, 0, 0, 0);
    out += line + s.eol;
  } else {
    out += "    58" + s.eol;
  }
  out += "Test function" + s.eol + "NONE" + s.eol + "01-Jan-20 10:00:00" + s.eol +
         "Load case one" + s.eol + "NONE" + s.eol;
  std::snprintf(line, sizeof line, "%5d%10d%5d%10d %-10s%10d%4d %-10s%10d%4d", 4, 7, 2, 0,
                "resp", s.response_node, s.response_direction, "ref", s.reference_node,
                s.reference_direction);
  out += line + s.eol;
  std::snprintf(line, sizeof line, "%10d%10lld%10d%13.5E%13.5E%13.5E", s.type,
                static_cast<long long>(n), s.even ? 1 : 0, s.even ? s.minimum : 0.0,
                s.even ? s.increment : 0.0, 0.0);
  out += line + s.eol;
  out += "        18    0    0    0 Frequency            Hz                  " + s.eol;
  out += "        12    1    0    0 Acceleration         m/s^2               " + s.eol;
  out += "        13    0    1    0 Force                N                   " + s.eol;
  out += "         0    0    0    0 NONE                 NONE                " + s.eol;
  out += values;
  out += "    -1" + s.eol;
  return out;
}

// A data set 164: units code, factors (D exponents, as writers use).
inline std::string BuildUnits164(int code, const char* description, double length,
                                 double force, double temperature = 1.0) {
  char line[200];
  std::string out = "    -1\n   164\n";
  std::snprintf(line, sizeof line, "%10d%-20s%10d\n", code, description, 2);
  out += line;
  std::snprintf(line, sizeof line, "%25.17E%25.17E%25.17E\n", length, force, temperature);
  for (char* c = line; *c != 0; ++c) {
    if (*c == 'E') *c = 'D';
  }
  out += line;
  out += "  0.00000000000000000D+00\n    -1\n";
  return out;
}

// Replaces record 9 (the ordinate) and record 10 (its denominator) of a
// data set that BuildUff made.
inline std::string WithOrdinate(std::string uff, const std::string& record9,
                                const std::string& record10) {
  const std::string r9 = "        12    1    0    0 Acceleration         m/s^2               \n";
  const std::string r10 = "        13    0    1    0 Force                N                   \n";
  uff.replace(uff.find(r9), r9.size(), record9 + "\n");
  uff.replace(uff.find(r10), r10.size(), record10 + "\n");
  return uff;
}

// A data set 58b of complex double values as a widely used writer writes
// them: its byte count is the number of values times 8, where they take
// 16 bytes each (24 beside 8-byte abscissas).  numbers as for BuildUff.
inline std::string BuildMiscountedComplexDouble(bool even, const std::vector<double>& numbers) {
  UffLayout s;
  s.type = 6;
  s.even = even;
  s.binary = true;
  s.byte_count = static_cast<int64_t>(numbers.size() / (even ? 2 : 3)) * 8;
  return BuildUff(s, numbers);
}

}  // namespace kvr::test

#endif  // KVR_TESTS_EXCHANGE_UFF_BUILDER_H_
