// Turning a data set 58 in a file's units (data set 164) into SI, and the
// line of a KVR file's text that records the units its records keep.
#ifndef KVR_EXCHANGE_UNITS_H_
#define KVR_EXCHANGE_UNITS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "exchange/dataset.h"
#include "exchange/sets.h"

namespace kvr::uff {

// What converting one data set did.
struct UnitOutcome {
  bool converted = false;   // some axis's numbers are scaled
  int64_t labels_kept = 0;  // axes whose unit label names other units than
                            // the file's: their numbers stay as they are
};

// Plans the conversion of d from u's units to SI, axis by axis, and
// converts its record 7 reals and unit labels: x_factor and y_factor are
// what its abscissas and ordinate values are to be multiplied by (the
// reader does that as it reads them, before rounding).  A value becomes SI when
// divided by the factors raised to the axis's unit exponents (those its
// specific data type implies; the file's own for the general and unknown
// types).  An axis whose unit label is empty or names the file's units is
// scaled and labelled with its SI unit; a label that names anything else
// ("g") is what the numbers are in, and that axis stays as it is.  SI
// labels are stored in Latin-1, as a record's texts are.  False
// with a reason when the exponents with the factors give no finite scale.
bool PlanToSi(DataSet58& d, const Units164& u, UnitOutcome& out, double& x_factor,
              double& y_factor, std::string& reason);

// The text a KVR file's long text holds for records kept in the units u
// ("units: MM 1000 1000 1 0"): the system's name, then its length, force
// and temperature factors and temperature offset.
std::string UnitsLine(const Units164& u);
// The units that a KVR file's long text records; nullopt when it records
// none (its records are SI).
std::optional<Units164> UnitsOfText(std::string_view text);
// The text without its units line.
std::string WithoutUnitsLine(std::string_view text);
// "MM (mm, mN)", or the system's name alone where it names no units.
std::string SystemDescription(const Units164& u);

}  // namespace kvr::uff

#endif  // KVR_EXCHANGE_UNITS_H_
