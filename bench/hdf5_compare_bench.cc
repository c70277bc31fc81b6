// The record workloads of records_bench beside the same workloads on an
// HDF5 file, in the same run: each record a dataset of 1 024 floats with a
// small attribute set (its key, its number, the step and the write date),
// reached by number and by key through two groups of hard links to it.
// Built only where HDF5's C library is installed.
#include <benchmark/benchmark.h>
#include <hdf5.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/record_workloads.h"
#include "kvrlib.h"

namespace {

using namespace kvr::bench;

constexpr int kKeyWords = 5;
constexpr int kDateChars = 20;

// HDF5 reports failure as a negative status. Aborting here ends the whole run, so no time is
// reported for a workload that only partly succeeded.
void Check(herr_t status) {
  if (status < 0) std::abort();
}

// Hands a valid handle straight back, so it can wrap the call that creates it. The caller still
// owns the handle and must close it.
hid_t Checked(hid_t id) {
  if (id < 0) std::abort();
  return id;
}

// The link names of record i in the two groups.
std::string NumberName(int i) { return std::to_string(i); }
// Spells out the five key words stored in the "key" attribute: record 7 becomes "7_X+_1_X+_1".
// Writer and reader both build the name here, so the two must stay in step.
std::string KeyName(int i) { return std::to_string(i) + "_X+_1_X+_1"; }

// The same type describes the attribute in the file and the value in memory, so nothing is
// converted. The name must be new on this dataset, because creating an existing attribute fails
// and aborts.
void WriteAttribute(hid_t dataset, const char* name, hid_t type,
                    hid_t space, const void* value) {
  const hid_t a = Checked(
      H5Acreate2(dataset, name, type, space, H5P_DEFAULT, H5P_DEFAULT));
  Check(H5Awrite(a, type, value));
  Check(H5Aclose(a));
}

// H5Aread takes no buffer length: value must have room for the entire attribute, such as five ints
// for "key".
void ReadAttribute(hid_t dataset, const char* name, hid_t type,
                   void* value) {
  const hid_t a = Checked(H5Aopen(dataset, name, H5P_DEFAULT));
  Check(H5Aread(a, type, value));
  Check(H5Aclose(a));
}

// The types and dataspaces of a record.
struct Shapes {
  Shapes() {
    const hsize_t values = kValues, key = kKeyWords;
    data = Checked(H5Screate_simple(1, &values, nullptr));
    key_space = Checked(H5Screate_simple(1, &key, nullptr));
    scalar = Checked(H5Screate(H5S_SCALAR));
    date = Checked(H5Tcopy(H5T_C_S1));
    // H5T_C_S1 is one character long. Widened to 20, it holds the date text exactly, with no byte
    // left for a terminator.
    Check(H5Tset_size(date, kDateChars));
  }
  // The handles are released here, so pass a Shapes by reference; a copy would close the same
  // handles a second time.
  ~Shapes() {
    H5Sclose(data);
    H5Sclose(key_space);
    H5Sclose(scalar);
    H5Tclose(date);
  }
  hid_t data, key_space, scalar, date;
};

// Each dataset is created under its number, filled, given its attributes and then linked under its
// key. Creation, writing and closing all happen inside this call, so a caller that times it times
// all of them.
void Hdf5WriteFile(const std::string& path) {
  Shapes s;
  const hid_t file =
      Checked(H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT));
  const hid_t by_number = Checked(
      H5Gcreate2(file, "by_number", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
  const hid_t by_key = Checked(
      H5Gcreate2(file, "by_key", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
  std::vector<float> values(kValues);
  for (int i = 0; i < kValues; ++i) values[i] = static_cast<float>(i);
  const char date[kDateChars + 1] = "01-DEC-24   00:00:05";
  const float step = 1.0f;
  for (int i = 1; i <= kRecords; ++i) {
    const hid_t d = Checked(H5Dcreate2(by_number, NumberName(i).c_str(),
                                       H5T_NATIVE_FLOAT, s.data, H5P_DEFAULT,
                                       H5P_DEFAULT, H5P_DEFAULT));
    Check(H5Dwrite(d, H5T_NATIVE_FLOAT, H5S_ALL, H5S_ALL, H5P_DEFAULT,
                   values.data()));
    const int key[kKeyWords] = {i, 0x2020582b, 1, 0x2020582b, 1};
    WriteAttribute(d, "key", H5T_NATIVE_INT, s.key_space, key);
    WriteAttribute(d, "number", H5T_NATIVE_INT, s.scalar, &i);
    WriteAttribute(d, "step", H5T_NATIVE_FLOAT, s.scalar, &step);
    WriteAttribute(d, "written", s.date, s.scalar, date);
    // A hard link adds a second name for the same dataset. The values are stored once, and both
    // groups lead to them.
    Check(H5Lcreate_hard(by_number, NumberName(i).c_str(), by_key,
                         KeyName(i).c_str(), H5P_DEFAULT, H5P_DEFAULT));
    Check(H5Dclose(d));
  }
  // Groups go before the file: by default HDF5 keeps a file open underneath while handles to its
  // objects remain, which would put off the final writing past H5Fclose.
  Check(H5Gclose(by_key));
  Check(H5Gclose(by_number));
  Check(H5Fclose(file));
}

// A record read back: its attributes and its values.
struct Hdf5Record {
  int key[kKeyWords];
  int number;
  float step;
  char date[kDateChars + 1];
  // Parentheses give kValues elements; a braced initializer would make a vector holding the single
  // value 1024.
  std::vector<float> values = std::vector<float>(kValues);
};

// The name lookup in the group is part of each read. The record's buffers are reused from call to
// call, so reading allocates no new value array.
void Hdf5ReadRecord(hid_t group, const std::string& name, const Shapes& s,
                    Hdf5Record& r) {
  const hid_t d = Checked(H5Dopen2(group, name.c_str(), H5P_DEFAULT));
  ReadAttribute(d, "key", H5T_NATIVE_INT, r.key);
  ReadAttribute(d, "number", H5T_NATIVE_INT, &r.number);
  ReadAttribute(d, "step", H5T_NATIVE_FLOAT, &r.step);
  ReadAttribute(d, "written", s.date, r.date);
  Check(H5Dread(d, H5T_NATIVE_FLOAT, H5S_ALL, H5S_ALL, H5P_DEFAULT,
                r.values.data()));
  Check(H5Dclose(d));
  benchmark::DoNotOptimize(r.values.data());
}

// Built on the first call and kept until the program exits. dir is declared before path because
// the initializer of path writes into that directory.
const std::string& SharedHdf5File() {
  static TempDir dir;
  static const std::string path = [] {
    const std::string p = dir.Path("shared.h5");
    Hdf5WriteFile(p);
    return p;
  }();
  return path;
}

// Both sides are credited with the library's record size, 5 120 bytes, so bytes per second compare
// the same payload and not what HDF5 really stores. The product starts from the 64-bit iteration
// count, which keeps it from overflowing an int.
void Processed(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * kRecords);
  state.SetBytesProcessed(state.iterations() * kRecords * kRecordBytes);
}

void BM_WriteRecords(benchmark::State& state) {
  kvrnci();
  // WriteFile leaves the unit open. Passing true has it closed outside the timing, before the next
  // round opens the same unit on another file.
  TimeNewFiles(state, "w.afu.", true,
               [&](const std::string& path) { WriteFile(path); });
  Processed(state);
}
BENCHMARK(BM_WriteRecords)->Unit(benchmark::kMillisecond);

// Written whole, the file closed (HDF5 holds metadata until then).
void BM_Hdf5_WriteRecords(benchmark::State& state) {
  TimeNewFiles(state, "w.h5.", false,
               [&](const std::string& path) { Hdf5WriteFile(path); });
  Processed(state);
}
BENCHMARK(BM_Hdf5_WriteRecords)->Unit(benchmark::kMillisecond);

// A table of fixed-size records: one extendible, chunked dataset of a
// compound type (key, number, step, write date, then the values), grown by
// batch rows a call (1: a record a call).  Beside the library writing the
// same records (bench/records_bench.cc times it against raw system calls).
void Hdf5WriteTable(const std::string& path, int values, int n, int batch) {
  struct Row {
    int key[kKeyWords];
    int number;
    float step;
    char date[kDateChars];
  };
  // The values trail the struct directly. Row takes 48 bytes (20 + 4 + 4 + 20), so a row of 1 024
  // values is 48 + 4 096 = 4 144 bytes, and one of 64 values is 304.
  const size_t row_bytes = sizeof(Row) + sizeof(float) * values;
  const hid_t date = Checked(H5Tcopy(H5T_C_S1));
  Check(H5Tset_size(date, kDateChars));
  const hsize_t key_dims = kKeyWords, value_dims = values;
  const hid_t key_type = Checked(H5Tarray_create2(H5T_NATIVE_INT, 1, &key_dims));
  const hid_t value_type =
      Checked(H5Tarray_create2(H5T_NATIVE_FLOAT, 1, &value_dims));
  // The member offsets match the layout of the rows buffer, so this one type serves both the file
  // and memory. A change to Row must be carried into these insertions.
  const hid_t row = Checked(H5Tcreate(H5T_COMPOUND, row_bytes));
  Check(H5Tinsert(row, "key", offsetof(Row, key), key_type));
  Check(H5Tinsert(row, "number", offsetof(Row, number), H5T_NATIVE_INT));
  Check(H5Tinsert(row, "step", offsetof(Row, step), H5T_NATIVE_FLOAT));
  Check(H5Tinsert(row, "written", offsetof(Row, date), date));
  Check(H5Tinsert(row, "values", sizeof(Row), value_type));
  const hsize_t zero = 0, unlimited = H5S_UNLIMITED;
  // An extendible dataset must be chunked. With batch 1 a chunk holds 64 rows, filled over 64
  // calls; with batch 100 or 1 000 each full call covers exactly one chunk.
  const hsize_t chunk = static_cast<hsize_t>(std::max(batch, 64));
  const hid_t space = Checked(H5Screate_simple(1, &zero, &unlimited));
  const hid_t props = Checked(H5Pcreate(H5P_DATASET_CREATE));
  Check(H5Pset_chunk(props, 1, &chunk));
  const hid_t file =
      Checked(H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT));
  const hid_t table = Checked(H5Dcreate2(file, "records", row, space,
                                         H5P_DEFAULT, props, H5P_DEFAULT));
  std::vector<char> rows(row_bytes * static_cast<size_t>(batch));
  // Everything that is equal in all records is filled in once. The loop below changes only the
  // first key word and the number.
  for (int k = 0; k < batch; ++k) {
    Row r{};
    r.key[1] = r.key[3] = 0x2020582b;
    r.key[2] = r.key[4] = 1;
    r.step = 1.0f;
    std::memcpy(r.date, "01-DEC-24   00:00:05", kDateChars);
    char* at = rows.data() + row_bytes * k;
    std::memcpy(at, &r, sizeof r);
    float* v = reinterpret_cast<float*>(at + sizeof r);
    for (int i = 0; i < values; ++i) v[i] = static_cast<float>(i);
  }
  hsize_t size = 0;
  for (int i = 1; i <= n; i += batch) {
    // The last call may be short: with n = 250 and batch = 100, i reaches 201 and count is 50.
    const hsize_t count = static_cast<hsize_t>(std::min(batch, n - i + 1));
    for (hsize_t k = 0; k < count; ++k) {
      Row* r = reinterpret_cast<Row*>(rows.data() + row_bytes * k);
      r->key[0] = r->number = i + static_cast<int>(k);
    }
    const hsize_t grown = size + count;
    // The dataset must grow before its space is fetched, since H5Dget_space returns a copy of the
    // extent at that moment. On the second call with batch 100, size is 100 and grown 200, and the
    // selection covers rows 100 to 199.
    Check(H5Dset_extent(table, &grown));
    const hid_t file_space = Checked(H5Dget_space(table));
    Check(H5Sselect_hyperslab(file_space, H5S_SELECT_SET, &size, nullptr,
                              &count, nullptr));
    // Describes just the first count rows of the buffer; its element count must equal that of the
    // selection in the file.
    const hid_t memory = Checked(H5Screate_simple(1, &count, nullptr));
    Check(H5Dwrite(table, row, memory, file_space, H5P_DEFAULT, rows.data()));
    Check(H5Sclose(memory));
    Check(H5Sclose(file_space));
    size = grown;
  }
  Check(H5Dclose(table));
  Check(H5Fclose(file));
  Check(H5Pclose(props));
  Check(H5Sclose(space));
  Check(H5Tclose(row));
  Check(H5Tclose(value_type));
  Check(H5Tclose(key_type));
  Check(H5Tclose(date));
}

// Arguments: values a record, records, records a call.
void BM_Hdf5_Table(benchmark::State& state) {
  const int values = static_cast<int>(state.range(0));
  const int records = static_cast<int>(state.range(1));
  const int batch = static_cast<int>(state.range(2));
  // False, because Hdf5WriteTable closes its own file, within the timing.
  TimeNewFiles(state, "t.h5.", false, [&](const std::string& path) {
    Hdf5WriteTable(path, values, records, batch);
  });
  state.SetItemsProcessed(state.iterations() * records);
}

// The library on the same records, a record a call or many.
void BM_Table(benchmark::State& state) {
  const int values = static_cast<int>(state.range(0));
  const int records = static_cast<int>(state.range(1));
  const int batch = static_cast<int>(state.range(2));
  kvrnci();
  // A batch of 1 goes through kvrfuw, a larger one through kvrfuwn. The unit stays open afterwards
  // and is closed outside the timing.
  TimeNewFiles(state, "t.afu.", true, [&](const std::string& path) {
    WriteRecordsOf(path, values, records, batch);
  });
  state.SetItemsProcessed(state.iterations() * records);
}

// Expands to calls chained onto a BENCHMARK registration, so both sides run the same six cases.
// {1024, 10000, 100} means 100 calls of 100 records each.
#define KVR_TABLE_ARGS                                                      \
  ->Args({1024, 10000, 1})                                                  \
      ->Args({1024, 10000, 100})                                            \
      ->Args({1024, 10000, 1000})                                           \
      ->Args({64, 100000, 1})                                               \
      ->Args({64, 100000, 100})                                             \
      ->Args({64, 100000, 1000})                                            \
      ->Unit(benchmark::kMillisecond)
BENCHMARK(BM_Table) KVR_TABLE_ARGS;
BENCHMARK(BM_Hdf5_Table) KVR_TABLE_ARGS;

void BM_ReadAllByNumber(benchmark::State& state) {
  // Must come before Open: on first use it builds the file through the same unit number and closes
  // it again. Neither step falls inside the timed loop.
  const std::string& path = SharedFile();
  Open(path);
  Record r;
  for (auto _ : state) ReadAllByNumber(r);
  Close(path);
  Processed(state);
}
BENCHMARK(BM_ReadAllByNumber)->Unit(benchmark::kMillisecond);

// The same reads through one of the groups of an HDF5 file kept open.
void Hdf5ReadAll(benchmark::State& state, const char* group,
                 std::string (*name)(int)) {
  Shapes s;
  // Any building of the shared file happens in this call, ahead of the timed loop.
  const hid_t file = Checked(
      H5Fopen(SharedHdf5File().c_str(), H5F_ACC_RDONLY, H5P_DEFAULT));
  const hid_t g = Checked(H5Gopen2(file, group, H5P_DEFAULT));
  Hdf5Record r;
  for (auto _ : state) {
    // Making the link name string is timed along with the lookup and the read.
    for (int i = 1; i <= kRecords; ++i) Hdf5ReadRecord(g, name(i), s, r);
  }
  Check(H5Gclose(g));
  Check(H5Fclose(file));
  Processed(state);
}

void BM_Hdf5_ReadAllByNumber(benchmark::State& state) {
  Hdf5ReadAll(state, "by_number", NumberName);
}
BENCHMARK(BM_Hdf5_ReadAllByNumber)->Unit(benchmark::kMillisecond);

void BM_LookupByKeyWithRead(benchmark::State& state) {
  const std::string& path = SharedFile();
  Open(path);
  Record r;
  // Taken from the default header before the loop, because each read overwrites r.header.
  // WriteFile changes only header[5], so the records share this label, and FindByKey uses it as
  // the second and fourth key words.
  const int label = r.header[6];
  for (auto _ : state) ReadAllByKey(r, label);
  Close(path);
  Processed(state);
}
BENCHMARK(BM_LookupByKeyWithRead)->Unit(benchmark::kMillisecond);

void BM_Hdf5_LookupByKeyWithRead(benchmark::State& state) {
  // The key is matched through the link name alone; the "key" attribute is read back but not
  // compared.
  Hdf5ReadAll(state, "by_key", KeyName);
}
BENCHMARK(BM_Hdf5_LookupByKeyWithRead)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
