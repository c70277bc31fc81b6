// Record headers built in memory for the header text tests, and text
// buffers with guard bytes behind them.
#ifndef KVR_TESTS_FIELDS_HEADER_FIXTURE_H_
#define KVR_TESTS_FIELDS_HEADER_FIXTURE_H_

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace kvr::test {

// A numeric header block (all zero) and a text header block (all blank),
// each exactly 128 words on the heap, so that a sanitizer build catches any
// read past either.
struct HeaderPair {
  std::vector<int> ihdr = std::vector<int>(128, 0);
  std::vector<int> chdr = Blank();

  static std::vector<int> Blank() {
    std::vector<int> b(128);
    std::memset(b.data(), ' ', 4 * b.size());
    return b;
  }
  // Word w (1-based) of the numeric header.
  int& N(int w) { return ihdr[static_cast<size_t>(w - 1)]; }
  // Puts s, cut or blank padded to nwords words, from word first on.
  static void Put(std::vector<int>& block, int first, int nwords,
                  const std::string& s) {
    std::string t = s;
    t.resize(static_cast<size_t>(4 * nwords), ' ');
    std::memcpy(&block[static_cast<size_t>(first - 1)], t.data(), t.size());
  }
  void Text(int first, int nwords, const std::string& s) {
    Put(chdr, first, nwords, s);
  }
  void NumericText(int first, int nwords, const std::string& s) {
    Put(ihdr, first, nwords, s);
  }
  void Real(int w, float v) { std::memcpy(&N(w), &v, 4); }
  float RealAt(int w) const {
    float v;
    std::memcpy(&v, &ihdr[static_cast<size_t>(w - 1)], 4);
    return v;
  }
};

// The four characters that mark word w of a block: the block's letter
// and the word number, such as T017.
inline std::string MarkedWord(char block, int w) {
  char s[16];
  std::snprintf(s, sizeof s, "%c%03d", block, w % 1000);
  return s;
}
inline std::string MarkedWords(char block, int first, int n) {
  std::string s;
  for (int w = first; w < first + n; ++w) s += MarkedWord(block, w);
  return s;
}
// Marks every word of the text header block (T) and the numeric header
// words from 55 on (N), so that every field renders text of its own.
inline void MarkBlocks(HeaderPair& h) {
  for (int w = 1; w <= 128; ++w) h.Text(w, 1, MarkedWord('T', w));
  for (int w = 55; w <= 128; ++w) h.NumericText(w, 1, MarkedWord('N', w));
}

// A text buffer of len characters filled with fill, followed by guard
// bytes that no routine may touch.
class GuardedText {
 public:
  explicit GuardedText(int len, char fill = '#')
      : len_(len), buf_(static_cast<size_t>(len) + kGuard, fill) {
    std::memset(&buf_[static_cast<size_t>(len)], kGuardByte, kGuard);
  }
  char* data() { return buf_.data(); }
  int len() const { return len_; }
  // The len characters of the buffer.
  std::string Text() const { return buf_.substr(0, static_cast<size_t>(len_)); }
  bool GuardIntact() const {
    return buf_.substr(static_cast<size_t>(len_)) ==
           std::string(kGuard, kGuardByte);
  }

 private:
  static constexpr size_t kGuard = 16;
  static constexpr char kGuardByte = '\x7f';
  int len_;
  std::string buf_;
};

}  // namespace kvr::test

#endif  // KVR_TESTS_FIELDS_HEADER_FIXTURE_H_
