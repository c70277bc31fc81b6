// Writing function records and reading them back whole, for the tests that
// check what survives failed and interrupted writes.
#ifndef KVR_TESTS_RELIABILITY_STORED_RECORDS_H_
#define KVR_TESTS_RELIABILITY_STORED_RECORDS_H_

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "format/words.h"
#include "kvrlib.h"
#include "records/layout.h"

namespace kvr::test {

using Block = std::array<int, 128>;

// A record as the file holds it: its number, header pair and values.
struct StoredRecord {
  int number = 0;
  Block header{};
  Block text{};
  std::vector<float> values;

  bool operator==(const StoredRecord& o) const {
    return number == o.number && header == o.header && text == o.text &&
           values.size() == o.values.size() &&
           std::memcmp(values.data(), o.values.data(),
                       values.size() * sizeof(float)) == 0;
  }
};

// What to write: `values` values of data type 2 (one word each) with the
// spacing code given, the first coordinate's node `node`, and data words
// seed, seed + 1, ...
struct RecordRecipe {
  int values = 40;
  int spacing = 1;
  int node = 1;
  float seed = 0;
};

inline std::vector<float> RecipeData(const RecordRecipe& s) {
  int dtype = 2, spacing = s.spacing, n = s.values;
  std::vector<float> data(static_cast<size_t>(ifmsiz(&dtype, &spacing, &n)));
  for (size_t i = 0; i < data.size(); ++i) {
    data[i] = s.seed + static_cast<float>(i);
  }
  return data;
}

// The header pair of a record of s: the default pair with its data type,
// spacing, value count and first node.
inline void RecipeHeaders(const RecordRecipe& s, Block& header, Block& text) {
  kvrfud(header.data(), text.data());
  W(header.data(), kRecDataType) = 2;
  W(header.data(), kRecSpacing) = s.spacing;
  W(header.data(), kRecValueCount) = s.values;
  W(header.data(), kRecNode1) = s.node;
}

// Writes the record whole as a new record (write mode 2, next number).
// Returns the status; number receives the record number.
inline int WriteRecipe(int unit, const RecordRecipe& s, int& number) {
  Block header, text;
  RecipeHeaders(s, header, text);
  std::vector<float> data = RecipeData(s);
  int u = unit, mode = 2, status = 0, key[5] = {}, range[2] = {0, 0};
  number = 0;
  kvrfuw(&u, &mode, &number, key, range, header.data(), text.data(),
         data.data(), &status);
  return status;
}

// Writes the records of recipes with one kvrfuwn, each whole as a new record
// (write mode 2, next numbers).  Returns the call's status; numbers and
// statuses receive each record's number and status.
inline int WriteRecipes(int unit, const std::vector<RecordRecipe>& recipes,
                      std::vector<int>& numbers, std::vector<int>& statuses) {
  const int n = static_cast<int>(recipes.size());
  numbers.assign(recipes.size(), 0);
  statuses.assign(recipes.size(), 99);
  std::vector<int> keys(5 * recipes.size(), 0), headers, texts, offsets;
  std::vector<float> data;
  for (const RecordRecipe& s : recipes) {
    Block header, text;
    RecipeHeaders(s, header, text);
    headers.insert(headers.end(), header.begin(), header.end());
    texts.insert(texts.end(), text.begin(), text.end());
    offsets.push_back(static_cast<int>(data.size()));
    const std::vector<float> values = RecipeData(s);
    data.insert(data.end(), values.begin(), values.end());
  }
  int u = unit, count = n, mode = 2, written = 0, st = 0;
  kvrfuwn(&u, &count, &mode, numbers.data(), keys.data(), headers.data(),
          texts.data(), data.data(), offsets.data(), statuses.data(),
          &written, &st);
  return st;
}

// The first block of record number, or 0 with the lookup's status.
inline int FirstBlockOf(int unit, int number, int* status) {
  int ft = 1, u = unit, lookup = 1, n = number, key[5] = {}, loc[2] = {};
  kvrloc(&ft, &u, &lookup, &n, key, loc, status);
  return *status == 0 ? loc[0] : 0;
}

// Reads record number whole; returns the first failing status, or 0.
inline int ReadStored(int unit, int number, StoredRecord& r) {
  int status = 0;
  int first = FirstBlockOf(unit, number, &status);
  if (status != 0) return status;
  r.number = number;
  int u = unit;
  kvrfuh(&u, &first, r.header.data(), r.text.data(), &status);
  if (status != 0) return status;
  int dtype = W(r.header.data(), kRecDataType),
      spacing = W(r.header.data(), kRecSpacing),
      n = W(r.header.data(), kRecValueCount);
  r.values.assign(static_cast<size_t>(ifmsiz(&dtype, &spacing, &n)), 0.0f);
  int range[2] = {0, 0};
  kvrfuv(&u, &first, range, r.values.data(), &status);
  return status;
}

inline bool OpenedStatus(int status) { return status == 0 || status == -5; }

}  // namespace kvr::test

#endif  // KVR_TESTS_RELIABILITY_STORED_RECORDS_H_
