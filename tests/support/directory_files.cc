/*
 * Wraps the library's pointer-argument routines in calls that take and return plain values, so a
 * test can put a unit into a chosen image state and look at the result. The image helpers turn a
 * unit and file type into an id pair through Id, then hand that pair to autmem, autmac or autoff.
 * DropImage and CloseKvrFile also edit the shared table kvrmof and belong together: the entry that
 * the first leaves in use, the second retires. FileWord and SetFileWord go straight to the file on
 * disk, while the DirCall builders fill one argument set and run it once.
 */
#include "tests/support/directory_files.h"

#include <gtest/gtest.h>

#include <fstream>

#include "blocks/images.h"
#include "format/words.h"
#include "host/record_files.h"
#include "kvrlib.h"
#include "state/state.h"
#include "state/status.h"

namespace kvr::test {
namespace {

int Id(int unit, int ftype, int* id) {
  int st = 0;
  autgid(&ftype, &unit, id, &st);
  return st;
}

// The image table entry in use for unit, or null.
int* EntryOf(int unit) {
  for (int e = 0; e < ImageTableWords() / kImgEntryWords; ++e) {
    int* en = kvrmof + e * kImgEntryWords;
    // A released entry carries its file type negated, so the sign test passes over it; the first
    // entry that meets all three conditions wins.
    if (W(en, kImgUnit) == unit && W(en, kImgId2) == 0 &&
        W(en, kImgFileType) > 0)
      return en;
  }
  return nullptr;
}

}  // namespace

int CreateKvrFile(int unit, const std::string& path, int ftype) {
  int st = 0;
  kvropn(&ftype, &unit, path.c_str(), &st);
  return st;
}

int OpenKvrFile(int unit, const std::string& path, int ftype) {
  int st = 0;
  kvropn(&ftype, &unit, path.c_str(), &st);
  return st;
}

int CloseKvrFile(int unit, const std::string& path) {
  int st = 0;
  kvrclo(&unit, path.c_str(), &st);
  // An entry that DropImage left in use without an image is released too,
  // so that the unit's next image is the one found.
  if (int* en = EntryOf(unit); en != nullptr && W(en, kImgSize) == 0 &&
                               W(en, kImgFileType) > 0)
    W(en, kImgFileType) = -W(en, kImgFileType);
  return st;
}

// The ASSERT macros return from this function only, so the calling test goes on after a failure
// here.
void DropImage(int unit, int ftype) {
  int id[2], op = kImgRelease, size = 0, st = 0;
  ASSERT_EQ(Id(unit, ftype, id), 0);
  autmem(&op, &ftype, id, &size, &st);
  ASSERT_EQ(st, 0);
  // The released entry is the last one of the unit whose file type was
  // negated; make it in use again, without an image.
  int* en = nullptr;
  // The loop does not stop at a match, so en ends at the highest one. For ftype 1 that is an entry
  // holding -1 and size 0.
  for (int e = 0; e < ImageTableWords() / kImgEntryWords; ++e) {
    int* x = kvrmof + e * kImgEntryWords;
    if (W(x, kImgUnit) == unit && W(x, kImgFileType) == -ftype &&
        W(x, kImgSize) == 0)
      en = x;
  }
  ASSERT_NE(en, nullptr);
  W(en, kImgFileType) = ftype;
}

void ReplaceImage(int unit, int ftype, int capacity) {
  int id[2], op = kImgMake, st = 0;
  ASSERT_EQ(Id(unit, ftype, id), 0);
  autmem(&op, &ftype, id, &capacity, &st);
  ASSERT_EQ(st, 0);
}

// A failing status comes back times 100, so that status 3 reads as 300 and stands apart from a
// small attribute value.
int ImageLoaded(int unit, int ftype) {
  int id[2], op = 1, attr = 1, value = -1, st = 0;
  Id(unit, ftype, id);
  autmac(&op, &attr, &ftype, id, &value, &st);
  return st == 0 ? value : st * 100;
}

int ImageCapacity(int unit, int ftype) {
  int id[2], op = kImgCapacity, size = -1, st = 0;
  Id(unit, ftype, id);
  autmem(&op, &ftype, id, &size, &st);
  return st == 0 ? size : st * 100;
}

const int* ImageChainBlock(int unit, int ftype, int ordinal) {
  int id[2], *image = nullptr, *dirs = nullptr, st = 0;
  Id(unit, ftype, id);
  autoff(&ftype, id, &image, &dirs, &st);
  // An image whose directory is not loaded, as ReplaceImage leaves it, still has its chain blocks
  // and is accepted.
  if (st != 0 && st != kDirectoryNotLoaded) return nullptr;
  return dirs + (ordinal - 1) * kBlockWords;
}

// The characters are copied in memory order, so the integer depends on the machine while the bytes
// do not. "X+" is padded with two blanks, and text past four characters is cut.
int Label(const char* text) {
  char b[4] = {' ', ' ', ' ', ' '};
  const size_t n = std::strlen(text);
  std::memcpy(b, text, n < 4 ? n : 4);
  int w;
  std::memcpy(&w, b, 4);
  return w;
}

int FileWord(const std::string& path, int block, int w) {
  std::ifstream in(path, std::ios::binary);
  // Block 3, word 2 lies at 2 * 512 + 4 = 1028. Widening before the multiplication keeps large
  // block numbers from overflowing.
  in.seekg((int64_t{block} - 1) * 512 + (w - 1) * 4);
  int v = 0;
  in.read(reinterpret_cast<char*>(&v), 4);
  return v;
}

void SetFileWord(const std::string& path, int block, int w, int value) {
  // Opening for input as well as output keeps the existing content; output alone would truncate
  // the file.
  std::fstream io(path, std::ios::binary | std::ios::in | std::ios::out);
  io.seekp((int64_t{block} - 1) * 512 + (w - 1) * 4);
  io.write(reinterpret_cast<const char*>(&value), 4);
}

// The arguments go by address, so what diracc writes back stays in the object, beside the request,
// for the test to read.
int DirCall::Run() {
  diracc(&ft, &unit, &sk, &op, &mode, &bn, &rn, key, loc, hdr, &reserved,
         &st);
  return st;
}

DirCall AddNext(int unit, int bn, int node1, const char* label1, int ft) {
  DirCall c;
  c.ft = ft;
  c.unit = unit;
  c.op = 2;
  c.mode = 2;
  c.bn = bn;
  c.Key(node1, label1, 2, "Y+", -1);
  c.Run();
  return c;
}

DirCall FindNumber(int unit, int number, int ft) {
  DirCall c;
  c.ft = ft;
  c.unit = unit;
  c.rn = number;
  c.Run();
  return c;
}

DirCall DeleteNumber(int unit, int number, int ft) {
  DirCall c;
  c.ft = ft;
  c.unit = unit;
  c.op = 4;
  c.rn = number;
  c.Run();
  return c;
}

}  // namespace kvr::test
