// The files that kvr view may read: those the command line names, found
// once when the server starts.  Requests name a file by its place in this
// list, never by a path, so that no text a request carries is ever opened.
#ifndef KVR_TOOLS_KVR_VIEW_ARCHIVE_H_
#define KVR_TOOLS_KVR_VIEW_ARCHIVE_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvr::view {

struct ArchiveFile {
  std::string name;  // the path as given, or the folder given and the entry
  std::string real;  // where it lies, all links resolved, at the start
  // Why the file is not served ("" when it is): a link that leads out of
  // the folder it was found in, or a path that names no regular file.
  std::string problem;
};

class Archive {
 public:
  // The files that `paths` name, in order: a folder gives the regular files
  // directly in it, sorted by name; a pattern with *, ? or [ the files it
  // matches, sorted; any other path itself.  A file found in a folder (or
  // by a pattern) that is a link to a place outside that folder is listed
  // with its problem and never read.
  static Archive Expand(const std::vector<std::string>& paths);

  const std::vector<ArchiveFile>& files() const { return files_; }

  // The file whose identifier is `id` (its place in files(), as decimal
  // digits and nothing else) when it is served and still lies where it lay
  // at the start; nullopt with the reason in *why otherwise.
  std::optional<ArchiveFile> Find(std::string_view id, std::string* why) const;

 private:
  void AddGiven(const std::string& path);
  void AddFound(const std::string& folder, const std::string& path);

  std::vector<ArchiveFile> files_;
};

}  // namespace kvr::view

#endif  // KVR_TOOLS_KVR_VIEW_ARCHIVE_H_
