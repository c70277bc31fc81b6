// Writes a KVR file of known content, or checks that a file holds exactly
// that content.  Built for this machine and for a machine of the other byte
// order (s390x, run under qemu-user), it shows that what one writes the
// other reads back identical: integer words converted, text in character
// order.
//
//   kvr_crossorder write FILE
//   kvr_crossorder verify FILE same|other
//
// "other" asks that FILE was written on a machine of the other byte order:
// the open must mark the unit for swapping.  The program uses only the public
// C interface, as a host would.  Exit status 0 when every check holds; each
// failed check is printed on stderr.
//
// The content grows with the library.  Still to come, at the places marked
// "Records": kvrfud, aptfui, aptfur and aptfuc, kvrfuw of whole records (with
// evenly and unevenly spaced values) and of a run of values; verify finds
// them with kvrloc and kvrdir, reads them with kvrfuh and kvrfuv, compares
// their fields (agtfui, agtfur) and values, and the text of every text field
// of their headers (kvrgtc).  Then also a pass in in-memory mode (idmflg 1):
// once the directory lookup has loaded the image, a reopen under the same
// unit takes the header from the image (status 0) and must still mark the
// unit for swapping.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "kvrlib.h"

namespace {

constexpr int kFunctionFile = 1;
constexpr int kUnit = 17;

// Attribute codes.
constexpr int kTitle = 4001;
constexpr int kLongText = 4002;
constexpr int kShortText5 = 4005;
constexpr int kCreated = 4006;
constexpr int kShortText7 = 4007;
constexpr int kChanged = 4008;
constexpr int kProtection = 4051;
constexpr int kFileType = 4054;
constexpr int kNextSet = 4055;
constexpr int kRecords = 4056;
constexpr int kNextMeasurement = 4057;

// What the file holds.  Texts in upper and lower case, digits and
// punctuation, so that a word with its bytes reversed cannot pass for the
// original.  The long text breaks into three lines at single blanks, so it
// reads back as written.
constexpr std::string_view kTitleText =
    "Cross-order file: Wing box, run 17 (sine sweep 5-2000 Hz)";
constexpr std::string_view kLongTextText =
    "Accelerometers 1 to 16 on the lower skin, 17 to 24 on the spar caps; "
    "force cell at the shaker (B&K-type stinger, 3 mm). Temperature 21.5 C, "
    "humidity 40%.";
constexpr std::string_view kShortText = "Rig B/ch 1-16";
// Attribute 4005 holds a copy of the creation date and time, 4006, as the
// writer read it: both must read back alike on the other machine.

constexpr int kStampChars = 20;

class Checker {
 public:
  void Expect(bool ok, const std::string& what) {
    if (!ok) {
      std::fprintf(stderr, "crossorder: %s\n", what.c_str());
      ++failures_;
    }
  }
  void ExpectEq(int got, int want, const std::string& what) {
    Expect(got == want, what + ": got " + std::to_string(got) + ", want " +
                            std::to_string(want));
  }
  void ExpectText(std::string_view got, std::string_view want,
                  const std::string& what) {
    Expect(got == want, what + ": got \"" + std::string(got) + "\", want \"" +
                            std::string(want) + "\"");
  }
  int failures() const { return failures_; }

 private:
  int failures_ = 0;
};

// A character attribute of the open unit: its significant characters, or
// nothing with the status reported.
std::string ReadText(int code, Checker& c) {
  std::vector<char> buf(400, '#');
  int nch = -2, st = -99, cd = code, unit = kUnit;
  kvrrfc(&cd, &unit, &nch, buf.data(), static_cast<int>(buf.size()), &st);
  c.ExpectEq(st, 0, "kvrrfc " + std::to_string(code) + " status");
  if (st != 0 || nch < 0 || nch > static_cast<int>(buf.size())) return {};
  return std::string(buf.data(), static_cast<size_t>(nch));
}

bool SetText(int code, std::string_view text) {
  std::string t(text);
  int cd = code, unit = kUnit, st = -99;
  kvrstc(&cd, &unit, t.data(), static_cast<int>(t.size()), &st);
  if (st != 0) {
    std::fprintf(stderr, "crossorder: kvrstc %d: status %d\n", code, st);
  }
  return st == 0;
}

// The creation and change stamps: "DD-MMM-YY", three blanks, "HH:MM:SS".
bool LooksLikeStamp(std::string_view s) {
  if (s.size() != static_cast<size_t>(kStampChars)) return false;
  std::string date(s.substr(0, 9));
  int len = 9, st = -99;
  tduvdtc(date.data(), &len, &st);
  if (st != 0 || s.substr(9, 3) != "   ") return false;
  for (int i = 12; i < kStampChars; ++i) {
    const bool colon = i == 14 || i == 17;
    const char ch = s[static_cast<size_t>(i)];
    if (colon ? ch != ':' : (ch < '0' || ch > '9')) return false;
  }
  return true;
}

// The unit's slot (0-based) in the unit table, or -1.
int SlotOfUnit() {
  for (int s = 0; s < 100; ++s) {
    if (kvrlun[s] == kUnit) return s;
  }
  return -1;
}

int Write(const char* path) {
  kvrnci();
  std::remove(path);
  int ftype = kFunctionFile, unit = kUnit, st = -99;
  kvropn(&ftype, &unit, path, &st);
  if (st != 0) {
    std::fprintf(stderr, "crossorder: kvropn of new %s: status %d\n", path,
                 st);
    return 1;
  }
  Checker c;
  const std::string created = ReadText(kCreated, c);
  bool ok = c.failures() == 0 && SetText(kTitle, kTitleText) &&
            SetText(kLongText, kLongTextText) &&
            SetText(kShortText5, created) && SetText(kShortText7, kShortText);

  // Records: to come.

  // Protected last: a protected file takes no more records.
  int n = 1, code = kProtection, value = 1;
  kvrsti(&n, &code, &unit, &value, &st);
  ok = ok && st == 0;
  kvrclo(&unit, path, &st);
  if (!ok || st != 0) {
    std::fprintf(stderr, "crossorder: writing %s failed\n", path);
    return 1;
  }
  return 0;
}

void VerifyAttributes(Checker& c) {
  c.ExpectText(ReadText(kTitle, c), kTitleText, "title, 4001");
  c.ExpectText(ReadText(kLongText, c), kLongTextText, "long text, 4002");
  c.ExpectText(ReadText(kShortText7, c), kShortText, "short text, 4007");
  const std::string created = ReadText(kCreated, c);
  c.Expect(LooksLikeStamp(created),
           "creation stamp, 4006: \"" + created + "\"");
  c.ExpectText(ReadText(kShortText5, c), created, "copy of 4006 in 4005");
  const std::string changed = ReadText(kChanged, c);
  c.Expect(LooksLikeStamp(changed), "change stamp, 4008: \"" + changed + "\"");

  int codes[] = {kProtection, kFileType, kNextSet, kRecords, kNextMeasurement};
  const int want[] = {1, kFunctionFile, 1, 0, 1};
  int values[5] = {-99, -99, -99, -99, -99};
  int n = 5, unit = kUnit, st = -99;
  kvrrfi(&n, codes, &unit, values, &st);
  c.ExpectEq(st, 0, "kvrrfi status");
  for (int i = 0; i < n; ++i) {
    c.ExpectEq(values[i], want[i],
               "integer attribute " + std::to_string(codes[i]));
  }
}

// Opens the file with kvropo (open_new false) or kvropn and checks how the
// unit was entered: swapped exactly when the file is of the other order,
// protected, number-format code 1.
void VerifyOpen(const char* path, bool open_new, bool other_order, Checker& c) {
  const std::string how = open_new ? "kvropn" : "kvropo";
  int ftype = kFunctionFile, unit = kUnit, st = -99;
  if (open_new) {
    kvropn(&ftype, &unit, path, &st);
  } else {
    kvropo(&ftype, &unit, path, &st);
  }
  c.ExpectEq(st, open_new ? -5 : 0, how + " status");
  c.ExpectEq(ftype, kFunctionFile, how + " file type argument");
  const int s = SlotOfUnit();
  c.Expect(s >= 0, how + ": unit not in the unit table");
  if (s < 0) return;
  c.ExpectEq(Xkvrswp[s], other_order ? 1 : 0, how + " swap flag");
  c.ExpectEq(kvrfty[s], -kFunctionFile, how + " file type of a protected file");
  c.ExpectEq(Xkvrflt[s], 1, how + " number-format code");

  VerifyAttributes(c);

  // Records: to come.

  kvrclo(&unit, path, &st);
  c.ExpectEq(st, 0, how + ": kvrclo status");
}

int Verify(const char* path, bool other_order) {
  kvrnci();
  Checker c;
  VerifyOpen(path, false, other_order, c);
  VerifyOpen(path, true, other_order, c);
  if (c.failures() != 0) {
    std::fprintf(stderr, "crossorder: %s: %d checks failed\n", path,
                 c.failures());
    return 1;
  }
  std::printf("crossorder: %s reads back identical (%s byte order)\n", path,
              other_order ? "other" : "same");
  return 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: kvr_crossorder write FILE\n"
               "       kvr_crossorder verify FILE same|other\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view cmd = argc > 1 ? argv[1] : "";
  if (cmd == "write" && argc == 3) return Write(argv[2]);
  if (cmd == "verify" && argc == 4) {
    const std::string_view order = argv[3];
    if (order == "same" || order == "other") {
      return Verify(argv[2], order == "other");
    }
  }
  return Usage();
}
