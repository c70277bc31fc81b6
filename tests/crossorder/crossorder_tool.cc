// Writes a KVR file of known content, or checks that a file holds exactly
// that content.  Built for this machine and for a machine of the other byte
// order (s390x, run under qemu-user), it shows that what one writes the
// other reads back identical: integer words converted, text in character
// order.
//
//   kvr_crossorder write FILE
//   kvr_crossorder verify FILE same|other
//   kvr_crossorder hold FILE      (a writer holding FILE for three seconds)
//   kvr_crossorder probe FILE     (a second writer, once the holder says so)
//
// "other" asks that FILE was written on a machine of the other byte order:
// the open must mark the unit for swapping.  The program uses only the public
// C interface, as a host would.  Exit status 0 when every check holds; each
// failed check is printed on stderr.
//
// The file holds its attributes and two function records: one of evenly
// spaced real values written whole, one of complex values with abscissas
// written whole and then partly rewritten by a run of values.  verify finds
// them with kvrloc and kvrdir, reads them with kvrfuh and kvrfuv, and compares
// their fields, values and the text of their text fields (kvrgtc).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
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

// The two records.  Values are exactly representable, so that both machines
// compute the same bits.
struct RecordPlan {
  int node1;
  const char* label1;
  int node2;
  const char* label2;
  int data_type;
  int spacing;
  int values;
  const char* text2001;
  const char* text2032;
  const char* time_stamp;
  float step;
};

constexpr RecordPlan kPlans[2] = {
    {1234, "X+", 5, "RZ-", 2, 1, 300, "Response at the wing tip, Y+ 1234",
     "ch 07 / gain 10", "012:03:04:05.25", 0.5f},
    {17, "RY-", 3, "Z-", 5, 0, 150, "Transfer function 17RY-/3Z- (complex)",
     "H1 estimate", "", 1.0f},
};

// Words per value of a record plan: one or two ordinate words, one more for
// an abscissa when the values are not evenly spaced.
int WordsPerValue(const RecordPlan& p) {
  return (p.data_type == 2 ? 1 : 2) + (p.spacing == 1 ? 0 : 1);
}

float ValueWord(int record, int word) {
  return static_cast<float>(record * 1000 + word) * 0.25f - 7.0f;
}

// The run of values rewritten in record 2: values 11 to 20.
constexpr int kRunFirst = 11;
constexpr int kRunLast = 20;
float RunWord(int word) { return static_cast<float>(word) * -0.5f; }

// Element data word w (1-based) of record r (1 or 2) as the file must hold it.
float ExpectedWord(int r, int w) {
  const int wpv = WordsPerValue(kPlans[r - 1]);
  if (r == 2 && w > (kRunFirst - 1) * wpv && w <= kRunLast * wpv) {
    return RunWord(w);
  }
  return ValueWord(r, w);
}

void SetIntField(int field, int value, int* header) {
  int n = 1, f = field, v = value, st = -99;
  aptfui(&n, &f, header, &v, &st);
}

void SetRealField(int field, float value, int* header) {
  int n = 1, f = field, st = -99;
  float v = value;
  aptfur(&n, &f, header, &v, &st);
}

void SetTextField(int field, const char* text, int* header, int* text_header) {
  int f = field, len = 0, st = -99;
  aptfuc(&f, header, text_header, text, &len, &st);
}

void PlanHeader(const RecordPlan& p, int* header, int* text_header) {
  kvrfud(header, text_header);
  int coord[2];
  SetIntField(52, p.node1, header);
  ccvstp(p.label1, coord, 1);
  SetIntField(53, coord[0], header);
  SetIntField(55, p.node2, header);
  ccvstp(p.label2, coord, 1);
  SetIntField(56, coord[0], header);
  SetIntField(60, p.data_type, header);
  SetIntField(65, p.spacing, header);
  SetIntField(66, p.values, header);
  SetIntField(3, -123456, header);
  SetRealField(1002, p.step, header);
  SetRealField(3040, -1.0e-3f, header);
  SetTextField(2001, p.text2001, header, text_header);
  SetTextField(2032, p.text2032, header, text_header);
  SetTextField(2050, p.time_stamp, header, text_header);
}

// Writes both records (the second with write mode 5 by key), then the run.
bool WriteRecords() {
  bool ok = true;
  for (int r = 1; r <= 2; ++r) {
    const RecordPlan& p = kPlans[r - 1];
    int header[128], text_header[128];
    PlanHeader(p, header, text_header);
    std::vector<float> data(static_cast<size_t>(WordsPerValue(p) * p.values));
    for (size_t w = 0; w < data.size(); ++w) {
      data[w] = ValueWord(r, static_cast<int>(w) + 1);
    }
    int unit = kUnit, mode = r == 1 ? 2 : 5, number = 0, st = -99;
    int key[5] = {header[5], header[6], header[8], header[9], -1};
    int range[2] = {0, 0};
    kvrfuw(&unit, &mode, &number, key, range, header, text_header, data.data(),
           &st);
    if (st != 0 || number != r) {
      std::fprintf(stderr, "crossorder: kvrfuw record %d: status %d number %d\n",
                   r, st, number);
      ok = false;
    }
  }
  // The run: the stored header pair, values 11 to 20 of record 2.
  int header[128], text_header[128];
  PlanHeader(kPlans[1], header, text_header);
  const int wpv = WordsPerValue(kPlans[1]);
  std::vector<float> run(static_cast<size_t>(wpv * (kRunLast - kRunFirst + 1)));
  for (size_t i = 0; i < run.size(); ++i) {
    run[i] = RunWord((kRunFirst - 1) * wpv + static_cast<int>(i) + 1);
  }
  int unit = kUnit, mode = 2, number = 2, st = -99;
  int key[5] = {0, 0, 0, 0, 0};
  int range[2] = {kRunFirst, kRunLast};
  kvrfuw(&unit, &mode, &number, key, range, header, text_header, run.data(),
         &st);
  if (st != 0) {
    std::fprintf(stderr, "crossorder: kvrfuw run of values: status %d\n", st);
    ok = false;
  }
  return ok;
}

std::string FieldText(int field, int* header, int* text_header) {
  char text[80];
  std::memset(text, ' ', sizeof text);  // renderers leave what they do not fill
  int ftype = kFunctionFile, f = field, nch = -1, st = -99;
  kvrgtc(&ftype, &f, header, text_header, &nch, text, &st, 80);
  if (st != 0 || nch < 0) return "<status " + std::to_string(st) + ">";
  std::string s(text, static_cast<size_t>(nch > 80 ? 80 : nch));
  s = s.substr(0, s.find('\0'));
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

void VerifyRecord(int r, Checker& c) {
  const RecordPlan& p = kPlans[r - 1];
  const std::string rec = "record " + std::to_string(r);
  int unit = kUnit, ftype = kFunctionFile, lookup = 2, number = 0, st = -99;
  int key[5], location[2] = {0, 0};
  ccvstp(p.label1, &key[1], 1);
  ccvstp(p.label2, &key[3], 1);
  key[0] = p.node1, key[2] = p.node2, key[4] = -1;
  kvrloc(&ftype, &unit, &lookup, &number, key, location, &st);
  c.ExpectEq(st, 0, rec + ": kvrloc by key");
  c.ExpectEq(number, r, rec + ": number found by key");
  c.ExpectEq(key[4], 1, rec + ": version");
  int by_number[2] = {0, 0};
  lookup = 1, number = r;
  kvrloc(&ftype, &unit, &lookup, &number, key, by_number, &st);
  c.ExpectEq(st, 0, rec + ": kvrloc by number");
  c.ExpectEq(by_number[0], location[0], rec + ": first block");
  if (st != 0) return;

  int header[128], text_header[128];
  kvrfuh(&unit, &location[0], header, text_header, &st);
  c.ExpectEq(st, 0, rec + ": kvrfuh");
  int fields[] = {1, 2, 3, 52, 55, 60, 65, 66};
  const int want[] = {r, 1, -123456, p.node1, p.node2, p.data_type, p.spacing,
                      p.values};
  int got[8];
  int n = 8;
  agtfui(&n, fields, header, got, &st);
  for (int i = 0; i < n; ++i) {
    c.ExpectEq(got[i], want[i], rec + ": field " + std::to_string(fields[i]));
  }
  int rfields[] = {1002, 3040};
  float rgot[2] = {0, 0};
  n = 2;
  agtfur(&n, rfields, header, rgot, &st);
  c.Expect(rgot[0] == p.step && rgot[1] == -1.0e-3f, rec + ": real fields");
  c.ExpectText(FieldText(2001, header, text_header), p.text2001, rec + " 2001");
  c.ExpectText(FieldText(2032, header, text_header), p.text2032, rec + " 2032");
  c.ExpectText(FieldText(2040, header, text_header),
               std::to_string(p.node1) + p.label1, rec + " 2040");
  c.ExpectText(FieldText(2046, header, text_header),
               std::to_string(p.node2) + p.label2, rec + " 2046");
  c.ExpectText(FieldText(2050, header, text_header),
               *p.time_stamp ? "012:03:04:05.250000" : "", rec + " 2050");
  const std::string created = FieldText(2011, header, text_header);
  c.Expect(LooksLikeStamp(created), rec + ": creation date "" + created + """);

  const int words = WordsPerValue(p) * p.values;
  std::vector<float> data(static_cast<size_t>(words), -1.0f);
  int range[2] = {0, 0};
  kvrfuv(&unit, &location[0], range, data.data(), &st);
  c.ExpectEq(st, 0, rec + ": kvrfuv");
  int wrong = 0;
  for (int w = 1; w <= words; ++w) {
    const float want_w = ExpectedWord(r, w);
    if (std::memcmp(&data[static_cast<size_t>(w - 1)], &want_w, 4) != 0) ++wrong;
  }
  c.ExpectEq(wrong, 0, rec + ": element data words that differ");
  // A run read back alone.
  std::vector<float> part(static_cast<size_t>(WordsPerValue(p) * 3));
  int part_range[2] = {kRunLast - 1, kRunLast + 1};
  kvrfuv(&unit, &location[0], part_range, part.data(), &st);
  c.ExpectEq(st, 0, rec + ": kvrfuv of a run");
  for (size_t i = 0; i < part.size(); ++i) {
    const float want_w =
        ExpectedWord(r, (kRunLast - 2) * WordsPerValue(p) + static_cast<int>(i) + 1);
    c.Expect(std::memcmp(&part[i], &want_w, 4) == 0, rec + ": run word differs");
  }
}

void VerifyRecords(Checker& c) {
  int ftype = kFunctionFile, unit = kUnit, count = -1, entry_words = -1, st = -99;
  int range[2] = {0, 0};
  int list[2 * 8] = {};
  kvrdir(&ftype, &unit, range, &count, &entry_words, list, &st);
  c.ExpectEq(st, 0, "kvrdir status");
  c.ExpectEq(count, 2, "records listed");
  c.ExpectEq(entry_words, 8, "words per listed entry");
  c.ExpectEq(list[0], 1, "first listed number");
  c.ExpectEq(list[8], 2, "second listed number");
  for (int r = 1; r <= 2; ++r) VerifyRecord(r, c);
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

  ok = ok && WriteRecords();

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
  const int want[] = {1, kFunctionFile, 1, 2, 1};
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

  VerifyRecords(c);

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

// Makes FILE and holds it open for writing for three seconds, having said
// "held" on the standard output.
int Hold(const char* path) {
  kvrnci();
  std::remove(path);
  int ftype = kFunctionFile, unit = kUnit, st = -99;
  kvropn(&ftype, &unit, path, &st);
  if (st != 0) {
    std::fprintf(stderr, "crossorder: kvropn of new %s: status %d\n", path, st);
    return 1;
  }
  std::printf("held\n");
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  kvrclo(&unit, path, &st);
  return st == 0 ? 0 : 1;
}

// Once a line arrives on the standard input (a holder's "held"), opens
// FILE for writing: 0 when the open is refused as held by another writer.
int Probe(const char* path) {
  char line[64];
  if (std::fgets(line, sizeof line, stdin) == nullptr) {
    std::fprintf(stderr, "crossorder: no holder of %s\n", path);
    return 1;
  }
  kvrnci();
  int ftype = kFunctionFile, unit = kUnit, st = -99;
  kvropn(&ftype, &unit, path, &st);
  if (st == KVR_OPEN_FOR_WRITING_ELSEWHERE) {
    std::printf("crossorder: %s is refused to a second writer\n", path);
    return 0;
  }
  std::fprintf(stderr, "crossorder: a second writer of %s: status %d\n", path, st);
  if (st == 0 || st == -5) kvrclo(&unit, path, &st);
  return 1;
}

int Usage() {
  std::fprintf(stderr,
               "usage: kvr_crossorder write FILE\n"
               "       kvr_crossorder verify FILE same|other\n"
               "       kvr_crossorder hold FILE\n"
               "       kvr_crossorder probe FILE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view cmd = argc > 1 ? argv[1] : "";
  if (cmd == "write" && argc == 3) return Write(argv[2]);
  if (cmd == "hold" && argc == 3) return Hold(argv[2]);
  if (cmd == "probe" && argc == 3) return Probe(argv[2]);
  if (cmd == "verify" && argc == 4) {
    const std::string_view order = argv[3];
    if (order == "same" || order == "other") {
      return Verify(argv[2], order == "other");
    }
  }
  return Usage();
}
