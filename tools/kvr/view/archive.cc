/*
 * Turns the command line's paths into a fixed list of files and later looks files up in it by
 * decimal index. Expand treats each path as a folder, a pattern or a plain path and passes the
 * candidates to AddFound or AddGiven, which store the resolved place and a problem where the file
 * may not be read. Entries with a problem stay in the list, so an index keeps its meaning. Find
 * refuses them, and resolves a path again to compare it with the stored place.
 */
#include "archive.h"

#include <dirent.h>
#include <glob.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>

namespace kvr::view {
namespace {

// Nine digits reach at most 999999999, which fits even a 32-bit size_t, so the sum in Find cannot
// wrap.
constexpr size_t kMostIdDigits = 9;

// The path with every link resolved, or "" when it cannot be resolved.
std::string RealPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr),
                                                    &std::free);
  return real ? std::string(real.get()) : std::string();
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsPattern(const std::string& path) {
  return path.find_first_of("*?[") != std::string::npos;
}

// True when `inner` is `folder` or lies below it (both resolved).
bool Within(const std::string& folder, const std::string& inner) {
  // The general test would fail for the root: in "/etc" it would look for a slash at index 1 and
  // find 'e'.
  if (folder == "/") return !inner.empty() && inner[0] == '/';
  // The slash after the prefix matters: "/data/run2/a" begins with "/data/run" but does not lie in
  // it.
  return inner.size() > folder.size() && inner.compare(0, folder.size(), folder) == 0 &&
         inner[folder.size()] == '/';
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Joined(const std::string& folder, const std::string& entry) {
  return folder.empty() || folder.back() == '/' ? folder + entry : folder + "/" + entry;
}

}  // namespace

Archive Archive::Expand(const std::vector<std::string>& paths) {
  Archive a;
  for (const std::string& path : paths) {
    // Tested before IsPattern, so a folder with [ in its name is listed, not matched as a pattern.
    if (IsFolder(path)) {
      std::vector<std::string> names;
      if (DIR* d = opendir(path.c_str())) {
        while (const dirent* e = readdir(d)) {
          const std::string name = e->d_name;
          if (name == "." || name == "..") continue;
          const std::string entry = Joined(path, name);
          struct stat st {};
          // A link is listed (with its problem when it leads out); folders
          // and other entries are not.
          if (lstat(entry.c_str(), &st) != 0) continue;
          // IsFolder follows the link: a link to a folder is skipped, while a dangling link stays
          // and gets its problem in AddFound.
          if (S_ISLNK(st.st_mode) ? IsFolder(entry) : !S_ISREG(st.st_mode)) continue;
          names.push_back(entry);
        }
        closedir(d);
      }
      std::sort(names.begin(), names.end());
      for (const std::string& n : names) a.AddFound(path, n);
    } else if (IsPattern(path)) {
      glob_t g{};
      if (glob(path.c_str(), 0, nullptr, &g) == 0) {
        for (size_t i = 0; i < g.gl_pathc; ++i) {
          const std::string match = g.gl_pathv[i];
          if (!IsFolder(match)) a.AddFound(FolderOf(match), match);
        }
      }
      globfree(&g);
    } else {
      a.AddGiven(path);
    }
  }
  return a;
}

void Archive::AddGiven(const std::string& path) {
  ArchiveFile f{path, RealPath(path), ""};
  // No folder bounds a path given outright, so a link is accepted here wherever it leads.
  if (f.real.empty() || !IsRegularFile(f.real)) f.problem = "there is no such file";
  files_.push_back(std::move(f));
}

void Archive::AddFound(const std::string& folder, const std::string& path) {
  ArchiveFile f{path, RealPath(path), ""};
  // Both sides are resolved before they are compared, so a folder that is itself reached through a
  // link still contains its files.
  const std::string real_folder = RealPath(folder);
  if (f.real.empty() || !IsRegularFile(f.real)) {
    f.problem = "a link to no file";
  } else if (real_folder.empty() || !Within(real_folder, f.real)) {
    f.problem = "a link out of " + folder + ", which is not served";
  }
  files_.push_back(std::move(f));
}

std::optional<ArchiveFile> Archive::Find(std::string_view id, std::string* why) const {
  // The test for an empty id is needed: all_of holds for no characters, and n would stay 0 and
  // name the first file.
  const bool digits = !id.empty() && id.size() <= kMostIdDigits &&
                      std::all_of(id.begin(), id.end(),
                                  [](char c) { return c >= '0' && c <= '9'; });
  size_t n = 0;
  if (digits) {
    for (char c : id) n = n * 10 + static_cast<size_t>(c - '0');
  }
  if (!digits || n >= files_.size()) {
    *why = "no such file is served";
    return std::nullopt;
  }
  const ArchiveFile& f = files_[n];
  if (!f.problem.empty()) {
    *why = f.name + ": " + f.problem;
    return std::nullopt;
  }
  // A file swapped for a link, or a folder for another, after the start
  // would lead elsewhere: only the place found at the start is read.
  if (RealPath(f.name) != f.real) {
    *why = f.name + ": the file has moved or become a link since kvr view started";
    return std::nullopt;
  }
  return f;
}

}  // namespace kvr::view
