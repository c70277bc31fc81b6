// The set and measurement numbers of a record being added: words 124 and
// 125 of its header and the file header's highest numbers, worked out
// before anything changes and applied once its space is chosen, or put
// back when its entry does not reach the file.
#ifndef KVR_DIRECTORY_NUMBERING_H_
#define KVR_DIRECTORY_NUMBERING_H_

namespace kvr {

struct Numbering {
  bool header = false;   // there is a record header to number
  int set = 0;
  int measurement = 0;
  int highest_set = 0;
  int highest_measurement = 0;
  bool new_row = false;  // the set renumbering row takes row
  int row[3] = {0, 0, 0};
};

// The numbers as they stand, for ApplyNumbering to put back.  record_header
// may be null.
Numbering CurrentNumbering(int file_type, const int* header,
                           const int* record_header);

// The numbers a record added to unit's file receives under the settings in
// force.  False when a new set number would leave the int range.
bool PlanNumbering(int file_type, int unit, const int* header,
                   const int* record_header, Numbering& plan);

// Writes p into the file header, the record header (when p has one) and the
// set renumbering row of file_type (when p has a row).
void ApplyNumbering(int file_type, const Numbering& p, int* header,
                    int* record_header);

}  // namespace kvr

#endif  // KVR_DIRECTORY_NUMBERING_H_
