// Set and measurement numbering of added records.
#include "directory/numbering.h"

#include <climits>
#include <cstring>

#include "directory/dir_format.h"
#include "format/header_words.h"
#include "format/words.h"
#include "state/state.h"

namespace kvr {

// Takes a snapshot in the same form as a plan, so ApplyNumbering can write either one. Nothing is
// changed here.
Numbering CurrentNumbering(int file_type, const int* header,
                           const int* record_header) {
  Numbering n;
  n.highest_set = W(header, kHdrHighestSet);
  n.highest_measurement = W(header, kHdrHighestMeasurement);
  if (record_header != nullptr) {
    n.header = true;
    n.set = W(record_header, kRecSet);
    n.measurement = W(record_header, kRecMeasurement);
  }
  const int* row = RenumberRow(file_type);
  // The row is copied whether or not a plan will replace it, so putting the snapshot back also
  // undoes a new row.
  if ((file_type == 1 || file_type == 4)) {
    n.new_row = true;
    std::memcpy(n.row, row, sizeof n.row);
  }
  return n;
}

// Writes only into p, which must arrive default-constructed: header and new_row are set here but
// never cleared. On false, p is partly filled.
bool PlanNumbering(int file_type, int unit, const int* header,
                   const int* record_header, Numbering& p) {
  const int t = file_type;
  p.highest_set = W(header, kHdrHighestSet);
  p.highest_measurement = W(header, kHdrHighestMeasurement);
  if (record_header == nullptr) return true;
  p.header = true;
  p.set = W(record_header, kRecSet);
  p.measurement = W(record_header, kRecMeasurement);
  if ((t == 1 || t == 4) && KeepsSets(t) == 1) {
    if (FixedSetFlag(t) == 1) {
      p.set = FixedSetNumber(t);
    } else if (p.set > 0) {
      // The row holds unit, given set and assigned set. With highest set 7, set 3 of unit 12 plans
      // row {12, 3, 8}; once applied, the next set 3 of unit 12 gets 8 again. A different set in
      // between replaces the row.
      const int* row = RenumberRow(t);
      if (row[0] == unit && row[1] == p.set) {
        p.set = row[2];
      } else {
        if (p.highest_set == INT_MAX) return false;
        p.new_row = true;
        p.row[0] = unit;
        p.row[1] = p.set;
        p.row[2] = p.highest_set + 1;
        p.set = p.highest_set + 1;
      }
    }
    if (p.set > 0 && p.set > p.highest_set) p.highest_set = p.set;
  }
  // Zeroed before the comparison below, so a discarded number cannot raise the highest
  // measurement.
  if (KeepsMeasurements(t) == 1 && KeepsGivenMeasurement(t) == 0)
    p.measurement = 0;
  if (p.measurement > 0 && KeepsMeasurements(t) == 1 &&
      p.measurement > p.highest_measurement)
    p.highest_measurement = p.measurement;
  return true;
}

// When p.header is true, record_header must not be null.
void ApplyNumbering(int file_type, const Numbering& p, int* header,
                    int* record_header) {
  if (p.header) {
    W(record_header, kRecSet) = p.set;
    W(record_header, kRecMeasurement) = p.measurement;
  }
  if (p.new_row) {
    int* row = RenumberRow(file_type);
    row[0] = p.row[0];
    row[1] = p.row[1];
    row[2] = p.row[2];
  }
  W(header, kHdrHighestSet) = p.highest_set;
  W(header, kHdrHighestMeasurement) = p.highest_measurement;
}

}  // namespace kvr
