// Writes the seed corpus of the fuzz targets with the library itself,
// through its public interface: KVR files of every kind the library makes
// (one record, many records over two directory blocks, deleted and reused
// entries, a protected file, files of the other types, files in the other
// byte order), the same files with choices appended for the writer target,
// and texts for the text target.
//
//   kvr_make_corpus DIR   writes DIR/file, DIR/writer and DIR/text
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/host_services.h"
#include "kvrlib.h"
#include "testing/testing.h"
#include "tests/support/foreign_order.h"

namespace {

constexpr int kUnit = 21;
// Header words of a function record (counted from 1).
constexpr int kWordNode1 = 6, kWordLabel1 = 7, kWordNode2 = 9,
              kWordLabel2 = 10, kWordDataType = 12, kWordSpacing = 13,
              kWordValues = 14, kWordSubKind = 5;

std::string g_dir;

void Fail(const std::string& what, int status) {
  std::fprintf(stderr, "kvr_make_corpus: %s: status %d\n", what.c_str(),
               status);
  std::exit(1);
}

std::vector<char> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::vector<char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) Fail("cannot write " + path, 0);
}

std::string Seed(const std::string& target, const std::string& name) {
  return g_dir + "/" + target + "/" + name;
}

// A working file for name, removed first so that kvropn creates it.
std::string Work(const std::string& name) {
  const std::string path = g_dir + "/" + name + ".tmp";
  std::remove(path.c_str());
  return path;
}

void Open(int ftype, const std::string& path) {
  int t = ftype, unit = kUnit, status = 0;
  kvropn(&t, &unit, path.c_str(), &status);
  if (status != 0 && status != -5) Fail("open " + path, status);
}

void Close(const std::string& path) {
  int unit = kUnit, status = 0;
  kvrclo(&unit, path.c_str(), &status);
  if (status != 0) Fail("close " + path, status);
}

void SetText(int code, const std::string& text) {
  int unit = kUnit, status = 0;
  kvrstc(&code, &unit, text.c_str(), static_cast<int>(text.size()), &status);
  if (status != 0) Fail("kvrstc", status);
}

struct Record {
  int values = 40;
  int data_type = 2;
  int spacing = 1;
  int node1 = 1, code1 = 1, node2 = 1, code2 = 1;
  int mode = 2;     // write mode
  int number = 0;   // 0: the next free number
  int version = 1;  // write mode 3: header word 2; write mode 5: key version
};

// Writes a record whole; returns its number.
int Write(const Record& r) {
  int header[128], text[128];
  kvrfud(header, text);
  int coord[2], node = r.node1, code = r.code1;
  crdbld(&node, &code, coord);
  header[kWordNode1 - 1] = coord[0];
  header[kWordLabel1 - 1] = coord[1];
  node = r.node2;
  code = r.code2;
  crdbld(&node, &code, coord);
  header[kWordNode2 - 1] = coord[0];
  header[kWordLabel2 - 1] = coord[1];
  header[kWordDataType - 1] = r.data_type;
  header[kWordSpacing - 1] = r.spacing;
  header[kWordValues - 1] = r.values;
  if (r.mode == 3) header[1] = r.version;  // word 2, the version
  int dtype = r.data_type, spacing = r.spacing, n = r.values;
  std::vector<float> data(static_cast<size_t>(ifmsiz(&dtype, &spacing, &n)));
  for (size_t i = 0; i < data.size(); ++i) data[i] = 0.25f * static_cast<float>(i);
  int unit = kUnit, mode = r.mode, number = r.number, status = 0;
  int key[5] = {header[kWordNode1 - 1], header[kWordLabel1 - 1],
                header[kWordNode2 - 1], header[kWordLabel2 - 1], r.version};
  int range[2] = {0, 0};
  kvrfuw(&unit, &mode, &number, key, range, header, text, data.data(),
         &status);
  if (status != 0) Fail("kvrfuw", status);
  return number;
}

void Delete(int number) {
  int ftype = 1, unit = kUnit, search = 1, op = 4, mode = 1, need = 0;
  int key[5] = {}, location[2] = {}, header[128] = {}, reserved = 0,
      status = 0;
  diracc(&ftype, &unit, &search, &op, &mode, &need, &number, key, location,
         header, &reserved, &status);
  if (status != 0) Fail("diracc delete", status);
}

// A file of another type with one directory entry whose header pair is
// written by hand, since records of those types are only rendered.
void OtherType(int ftype, int subkind) {
  const std::string path = Work("type");
  Open(ftype, path);
  SetText(4001, "A file of type " + std::to_string(ftype));
  int unit = kUnit, search = 1, op = 2, mode = 2, need = 3, number = 0;
  int key[5] = {7, 0, 8, 0, -1}, location[2] = {}, header[128], text[128],
      reserved = 0, status = 0;
  kvrfud(header, text);
  header[kWordSubKind - 1] = subkind;
  int t = ftype;
  diracc(&t, &unit, &search, &op, &mode, &need, &number, key, location,
         header, &reserved, &status);
  if (status != 0) Fail("diracc add", status);
  int first = location[0], size = 128;
  ccvstp("Header text of another record kind", text, 10);
  wthdrs(&t, &unit, &number, &size, header, text, &first, &status);
  if (status != 0) Fail("wthdrs", status);
  Close(path);
  WriteAll(Seed("file", "type" + std::to_string(ftype) + "_" +
                            std::to_string(subkind) + ".kvr"),
           ReadAll(path));
  std::remove(path.c_str());
}

// Keeps the working file under name as a file seed, and in the other byte
// order when asked.
void Keep(const std::string& path, const std::string& name, bool foreign) {
  WriteAll(Seed("file", name + ".kvr"), ReadAll(path));
  if (foreign) {
    kvr::test::ConvertKvrFile(path, kvr::test::Order::kThisMachine);
    WriteAll(Seed("file", name + "_other_order.kvr"), ReadAll(path));
  }
  std::remove(path.c_str());
}

void FunctionFiles() {
  std::string path = Work("empty");
  Open(1, path);
  Close(path);
  Keep(path, "empty", true);

  path = Work("one");
  Open(1, path);
  SetText(4001, "One record");
  SetText(4002, "A file with a single record of forty evenly spaced values, "
                "written by the library for the seed corpus");
  SetText(4005, "short text");
  SetText(4007, "another");
  Write(Record{});
  Close(path);
  Keep(path, "one_record", true);

  path = Work("many");
  Open(1, path);
  const int kTypes[] = {2, 5, 7}, kModes[] = {2, 3, 5};
  for (int i = 0; i < 17; ++i) {
    Record r;
    r.values = 10 + 7 * i;
    r.data_type = kTypes[i % 3];
    r.spacing = i % 3;
    r.node1 = i;
    r.code1 = 1 + i % 9;
    r.node2 = 100 + i % 4;
    r.code2 = -(1 + i % 6);
    r.mode = kModes[i % 3];
    r.version = r.mode == 5 ? -1 : 1 + i % 2;
    Write(r);
  }
  Close(path);
  Keep(path, "many_records_two_directory_blocks", true);
  // The same file, in either byte order, cut 100 bytes into record 8
  // (blocks 26 to 28): its second directory block lies past the cut.
  for (const std::string order : {"", "_other_order"}) {
    std::vector<char> bytes =
        ReadAll(Seed("file", "many_records_two_directory_blocks" + order + ".kvr"));
    bytes.resize(std::min<size_t>(bytes.size(), 26 * 512 + 100));
    WriteAll(Seed("file", "cut_inside_a_record" + order + ".kvr"), bytes);
  }

  path = Work("deleted");
  Open(1, path);
  for (int i = 0; i < 6; ++i) {
    Record r;
    r.values = 200 - 30 * i;
    r.node1 = 10 + i;
    Write(r);
  }
  Delete(2);
  Delete(5);
  Record reuse;
  reuse.values = 20;
  Write(reuse);
  Close(path);
  Keep(path, "deleted_and_reused_entries", true);

  path = Work("protected");
  Open(1, path);
  Write(Record{});
  int n = 1, code = 4051, unit = kUnit, value = 1, status = 0;
  kvrsti(&n, &code, &unit, &value, &status);
  Close(path);
  Keep(path, "protected", false);

  path = Work("versions");
  Open(1, path);
  for (int v = 0; v < 4; ++v) {
    Record r;
    r.mode = 5;
    r.version = v == 3 ? -1 : v;
    r.node1 = 42;
    Write(r);
  }
  Close(path);
  Keep(path, "versions_of_one_key", true);
}

void Texts() {
  const char* kTexts[] = {
      "12 34", "1,,3", "1 , 3", ",5", "-5 +5 1+2", "2147483647",
      "2147483648", "-2147483648", "1.5E2 -2.5e-1 1E 5 .5", "12X",
      "1..2", "1e5e5", "--5", "\t7\t8", "17ry-", "1234X+", "RZ-", "X+", "12+",
      "1X2", "12ABCDE", "0X+", "99999999999X+", "012:03:04:05.25",
      "365:23:59:59.999999", "001:02", "366:00:00:00", "000:00:00:60",
      "-01:00:00:00", " 5-JAN-25   10:11:12", "05-JAN-2025 10:11:12",
      "32-JAN-25   10:11:12", "5-JAN-25",
  };
  int i = 0;
  for (const char* t : kTexts) {
    WriteAll(Seed("text", "text" + std::to_string(i++)),
             std::vector<char>(t, t + std::strlen(t)));
  }
  // Texts that the library makes itself.
  char* date = nullptr;
  autdtm(&date);
  WriteAll(Seed("text", "date"), std::vector<char>(date, date + 20));
  host_free(date);
  for (int code = 1; code <= 9; ++code) {
    int node = 1000 + code, coord[2], type = 1, status = 0;
    crdbld(&node, &code, coord);
    char text[20];
    autitc(&type, coord, text, sizeof text, &status);
    WriteAll(Seed("text", "coord" + std::to_string(code)),
             std::vector<char>(text, text + std::strlen(text)));
  }
  int kind = -1, decimals = 6, d = 365, h = 23, m = 59, s = 59, status = 0;
  float f = 0.5f;
  char stamp[20];
  auttsi(&kind, stamp, &decimals, &d, &h, &m, &s, &f, &status);
  WriteAll(Seed("text", "stamp"),
           std::vector<char>(stamp, stamp + std::strlen(stamp)));
}

// Writer seeds: every file seed as it is, and a new file with choices.
void WriterSeeds() {
  const std::string file_dir = g_dir + "/file";
  for (const char* name : {"empty.kvr", "one_record.kvr",
                           "many_records_two_directory_blocks.kvr",
                           "deleted_and_reused_entries.kvr",
                           "one_record_other_order.kvr", "protected.kvr"}) {
    WriteAll(Seed("writer", name), ReadAll(file_dir + "/" + name));
  }
  const std::vector<std::vector<char>> choices = {
      {0, 0, 10, 0, 1, 1, 2, 0, 0, 0, 5, 0, 0, 0},
      {1, 1, 100, 1, 0, 7, 9, 3, 1, 4, 30, 1, 1, 1},
      {0, 2, 60, 2, 2, 0, 0, 0, 2, 50, 39, 2, 2, 0},
  };
  int i = 0;
  for (const auto& c : choices) {
    WriteAll(Seed("writer", "new_file" + std::to_string(i++)), c);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kvr_make_corpus DIR\n");
    return 2;
  }
  g_dir = argv[1];
  for (const char* sub : {"", "/file", "/writer", "/text"}) {
    mkdir((g_dir + sub).c_str(), 0777);
  }
  // A fixed clock makes the seeds the same at every run.
  kvr::host::SetFixedClock(1700000000);
  kvrnci();
  FunctionFiles();
  OtherType(3, 0);
  OtherType(4, 0);
  OtherType(5, 0);
  OtherType(7, 41);
  OtherType(7, 40);
  OtherType(8, 0);
  OtherType(9, 0);
  Texts();
  WriterSeeds();
  return 0;
}
