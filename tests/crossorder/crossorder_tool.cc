// Writes a file of known content, or checks that a file holds exactly that
// content.  Built for this machine and for a machine of the other byte order
// (s390x, run under qemu-user), it shows that what one writes the other reads
// back identical: integer and real words converted, text in character order.
//
//   kvr_crossorder write FILE
//   kvr_crossorder verify FILE same|other
//
// "other" asks that FILE was written on a machine of the other byte order
// and fails when its words arrive unconverted.  The program uses only the
// public C interface, as a host would.  Exit status 0 when every check holds;
// each failed check is printed on stderr.
//
// The content grows with the library.  Still to come, at the marked places:
//   - the file itself: kvropn of a new file (status 0) and kvrclo; verify
//     opens it with kvropo and, for "other", expects the unit's Xkvrswp entry
//     to be 1 (it replaces the word block below);
//   - attributes: kvrstc 4001, 4002, 4005, 4007 and kvrsti 4051; verify reads
//     them with kvrrfc and kvrrfi (4051, 4054 to 4057);
//   - records: kvrfud, aptfui, aptfur and aptfuc, kvrfuw of whole records and
//     of a run of values; verify finds them with kvrloc and kvrdir, reads them
//     with kvrfuh and kvrfuv and compares fields (agtfui, agtfur) and the text
//     of every text field (kvrgtc).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "kvrlib.h"

namespace {

// What the file holds.  Texts in upper and lower case, digits and
// punctuation, so that a reversed word cannot pass for the original.
constexpr std::string_view kTitle =
    "Cross-order file: Wing box, run 17 (sine sweep 5-2000 Hz)";
constexpr std::string_view kShortText = "Rig B/ch 1-16";
constexpr int kIntegers[] = {1, -1, 2, 255, 256, 65535, 65536, 16777216,
                             0x01020304, -2147483647 - 1, 2147483647, -1000};
constexpr float kReals[] = {1.0f, -2.5f, 3.14159265f, 1.0e-30f, 6.5e+30f,
                            0.0f, -0.0f, 1000.125f};

// A word whose bytes are all different: read unconverted on a machine of the
// other byte order it becomes 0x04030201.
constexpr int kOrderProbe = 0x01020304;

class Checker {
 public:
  void Expect(bool ok, const std::string& what) {
    if (!ok) {
      std::fprintf(stderr, "crossorder: %s\n", what.c_str());
      ++failures_;
    }
  }
  template <typename T>
  void ExpectEq(const T& got, const T& want, const std::string& what) {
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

int RealBits(float v) {
  int w;
  std::memcpy(&w, &v, sizeof w);
  return w;
}

// ---------------------------------------------------------------------------
// The word block: one 128-word block stored as this machine holds it, the
// way a file keeps its writer's byte order.  Word 1 is the order probe,
// words 2 to 21 the title as four-per-word packed text, words 22 to 26 the
// short text, then the integers and the reals.  It stands in for the file
// until kvropn and kvrclo are in the library; the file's own header, text
// block and records replace it then.
constexpr int kTitleWord = 2, kTitleWords = 20;
constexpr int kShortWord = 22, kShortWords = 5;
constexpr int kIntegerWord = 27;
constexpr int kIntegerCount = sizeof kIntegers / sizeof kIntegers[0];
constexpr int kRealWord = kIntegerWord + kIntegerCount;
constexpr int kRealCount = sizeof kReals / sizeof kReals[0];
constexpr int kBlockWords = 128;

std::vector<int> BuildWordBlock() {
  std::vector<int> w(kBlockWords, 0);
  w[0] = kOrderProbe;
  ccvstp(std::string(kTitle).c_str(), &w[kTitleWord - 1], kTitleWords);
  ccvstp(std::string(kShortText).c_str(), &w[kShortWord - 1], kShortWords);
  for (int i = 0; i < kIntegerCount; ++i) w[kIntegerWord - 1 + i] = kIntegers[i];
  for (int i = 0; i < kRealCount; ++i) w[kRealWord - 1 + i] = RealBits(kReals[i]);
  return w;
}

bool WriteWordBlock(const char* path) {
  const std::vector<int> w = BuildWordBlock();
  FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(w.data(), sizeof(int), w.size(), f) == w.size();
  return std::fclose(f) == 0 && ok;
}

std::string PackedToString(const int* words, int nwords) {
  std::vector<char> s(4 * static_cast<size_t>(nwords) + 1);
  ccvpts(words, nwords, s.data());
  return std::string(s.data());
}

void VerifyWordBlock(const char* path, bool other_order, Checker& c) {
  std::vector<int> w(kBlockWords, 0);
  FILE* f = std::fopen(path, "rb");
  c.Expect(f != nullptr, std::string("cannot open ") + path);
  if (f == nullptr) return;
  const size_t n = std::fread(w.data(), sizeof(int), w.size(), f);
  std::fclose(f);
  c.ExpectEq(n, w.size(), "words in the block");

  // The writer's order shows in the probe; numbers of the other order are
  // converted word by word with the library's reversal, text is not.
  int probe = w[0];
  if (other_order) {
    int one = 1;
    autrvb(&one, &w[0], &probe);
  }
  c.ExpectEq(probe, kOrderProbe, "order probe, word 1");
  if (other_order) {
    int count = kIntegerCount + kRealCount;
    autrvb(&count, &w[kIntegerWord - 1], &w[kIntegerWord - 1]);
  }
  c.ExpectText(PackedToString(&w[kTitleWord - 1], kTitleWords), kTitle,
               "title, words 2 to 21");
  c.ExpectText(PackedToString(&w[kShortWord - 1], kShortWords), kShortText,
               "short text, words 22 to 26");
  for (int i = 0; i < kIntegerCount; ++i) {
    c.ExpectEq(w[kIntegerWord - 1 + i], kIntegers[i],
               "integer word " + std::to_string(kIntegerWord + i));
  }
  for (int i = 0; i < kRealCount; ++i) {
    c.ExpectEq(w[kRealWord - 1 + i], RealBits(kReals[i]),
               "bits of real word " + std::to_string(kRealWord + i));
  }
}

// ---------------------------------------------------------------------------

int Write(const char* path) {
  kvrnci();
  if (!WriteWordBlock(path)) {
    std::fprintf(stderr, "crossorder: cannot write %s\n", path);
    return 1;
  }
  // To come: kvropn, the attributes, the records, kvrclo.
  return 0;
}

int Verify(const char* path, bool other_order) {
  kvrnci();
  Checker c;
  VerifyWordBlock(path, other_order, c);
  // To come: kvropo with the swap flag, the attributes, the records, kvrclo.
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
