// Test support for the directory routines: KVR files opened and closed as
// the open routines do, the image states that directory access meets, one
// diracc call as a value, and single words of a file on disk.
#ifndef KVR_TESTS_SUPPORT_DIRECTORY_FILES_H_
#define KVR_TESTS_SUPPORT_DIRECTORY_FILES_H_

#include <cstring>
#include <string>

namespace kvr::test {

// Creates a new file (kvropn on a new name); returns its status (0).
int CreateKvrFile(int unit, const std::string& path, int ftype = 1);
// Opens an existing file (kvropn); returns its status (-5 from disk).
int OpenKvrFile(int unit, const std::string& path, int ftype = 1);
int CloseKvrFile(int unit, const std::string& path);

// Releases the unit's image but leaves its table entry in use without an
// image, so that directory access works without one (one block at a time
// through the single buffers).
void DropImage(int unit, int ftype = 1);
// Gives the unit a new, empty image of capacity directory blocks whose
// directory is not loaded.
void ReplaceImage(int unit, int ftype, int capacity);
// The image's directory-loaded attribute, and its capacity.
int ImageLoaded(int unit, int ftype = 1);
int ImageCapacity(int unit, int ftype = 1);
// The image's chain block ordinal (1 = block 3), or null.
const int* ImageChainBlock(int unit, int ftype, int ordinal);

// A packed direction label.
int Label(const char* text);

// Word w of block b of the file at path, as this machine reads it, and
// setting it in place.
int FileWord(const std::string& path, int block, int w);
void SetFileWord(const std::string& path, int block, int w, int value);

// The arguments of one diracc call.
struct DirCall {
  int ft = 1, unit = 10, sk = 1, op = 1, mode = 1, bn = 0, rn = 0;
  int key[5] = {0, 0, 0, 0, 0};
  int loc[2] = {-9, -9};
  int hdr[128] = {};
  int reserved = 0;
  int st = 99;

  DirCall& Key(int n1, const char* l1, int n2, const char* l2, int version) {
    key[0] = n1;
    key[1] = Label(l1);
    key[2] = n2;
    key[3] = Label(l2);
    key[4] = version;
    return *this;
  }
  int Run();
};

// Common requests on unit (file type ft).
DirCall AddNext(int unit, int bn, int node1 = 1, const char* label1 = "X+",
                int ft = 1);
DirCall FindNumber(int unit, int number, int ft = 1);
DirCall DeleteNumber(int unit, int number, int ft = 1);

}  // namespace kvr::test

#endif  // KVR_TESTS_SUPPORT_DIRECTORY_FILES_H_
