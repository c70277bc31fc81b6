/*
 * Builds and keeps the list of records that a truncated file can still give. TruncatedRecords
 * looks up the file's path among the views already made, and for a new path that proves truncated
 * opens a second handle, from which Serve copies the entries. SayWhatIsServed and ServedRow work
 * on the view it returns. The views and the notices already given are kept by path in function
 * statics for the life of the process.
 */
#include "served.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <optional>
#include <vector>
#include <utility>

#include "kvrh.h"
#include "status_text.h"

namespace kvr::tool {
namespace {

// Handles close with the object, on every path out.
struct Handle {
  // Stays null until an open sets it, and a null handle is not closed.
  kvrh_file* f = nullptr;
  ~Handle() {
    if (f != nullptr) kvrh_close(f);
  }
};

ServedRecords Serve(const KvrFile& file, const kvrh_file_info& info,
                    kvrh_file* f) {
  std::vector<int32_t> words(static_cast<size_t>(info.records) * KVRH_ENTRY_WORDS);
  size_t count = 0;
  const int st = kvrh_list_entries(f, words.data(),
                                   static_cast<size_t>(info.records), &count);
  if (st != KVRH_OK) {
    throw Error(fmt::format("cannot list the directory of {}: {}", file.path(),
                            kvrh_strerror(st)));
  }
  ServedRecords out;
  out.unreadable = info.unreadable;
  // Bounded by the buffer's capacity as well as by the count reported.
  for (size_t i = 0; i < std::min(count, static_cast<size_t>(info.records)); ++i) {
    // The KVRH_ENTRY_ positions count words from 1, hence the - 1 in each index below.
    const int32_t* e = &words[i * KVRH_ENTRY_WORDS];
    out.rows.push_back(DirectoryRow{e[KVRH_ENTRY_RECORD_NUMBER - 1],
                                    e[KVRH_ENTRY_FIRST_BLOCK - 1],
                                    e[KVRH_ENTRY_BLOCK_COUNT - 1],
                                    e[KVRH_ENTRY_NODE1 - 1],
                                    e[KVRH_ENTRY_LABEL1 - 1],
                                    e[KVRH_ENTRY_NODE2 - 1],
                                    e[KVRH_ENTRY_LABEL2 - 1],
                                    e[KVRH_ENTRY_VERSION - 1]});
  }
  return out;
}

}  // namespace

const ServedRecords* TruncatedRecords(const KvrFile& file) {
  // Per run of kvr: the view of each file read, and the notice said once.
  static std::map<std::string, std::optional<ServedRecords>> views;
  const auto known = views.find(file.path());
  // A stored nullopt means the file was found not to be truncated, so it is not examined again.
  if (known != views.end()) return known->second ? &*known->second : nullptr;
  const std::string truncation = file.Truncation();
  if (truncation.empty()) {
    views.emplace(file.path(), std::nullopt);
    return nullptr;
  }
  Handle h;
  kvrh_file_info info{};
  int st = kvrh_open(file.path().c_str(), "r", &h.f);
  if (st == KVRH_OK) st = kvrh_info(h.f, &info);
  if (st != KVRH_OK) {
    throw Error(fmt::format("cannot read {}: {}", file.path(),
                            kvrh_strerror(st)));
  }
  ServedRecords served = Serve(file, info, h.f);
  served.truncation = truncation;
  // Map elements do not move when others are added, so the pointer stays valid for callers. A
  // throw above stores nothing, and the next call tries again.
  return &*views.emplace(file.path(), std::move(served)).first->second;
}

void SayWhatIsServed(const KvrFile& file, const ServedRecords& served) {
  static std::map<std::string, bool> said;
  // The first call for a path finds false and sets true; later ones return here.
  if (std::exchange(said[file.path()], true)) return;
  fmt::print(stderr,
             "kvr: {}: {}: {} of its records cannot be read; kvr salvage "
             "copies the {} it still holds into a sound file\n",
             file.path(), served.truncation, served.unreadable,
             served.rows.size());
}

const DirectoryRow* ServedRow(const ServedRecords& served, int number) {
  // Needs rows in ascending number order. Among 2, 5 and 9, a search for 6 stops at 9, which the
  // equality test turns into nullptr.
  const auto it = std::lower_bound(
      served.rows.begin(), served.rows.end(), number,
      [](const DirectoryRow& r, int n) { return r.number < n; });
  return it != served.rows.end() && it->number == number ? &*it : nullptr;
}

}  // namespace kvr::tool
