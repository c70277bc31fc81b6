// A directory image kept current with writes made by another open of the
// file.
#ifndef KVR_DIRECTORY_REFRESH_H_
#define KVR_DIRECTORY_REFRESH_H_

namespace kvr {

// Before unit's directory is used: when the unit does not hold its file's
// writing lock, another open may have written the file since the image's
// directory was loaded.  The header on disk is held against the image's
// copy (the change and stamp words, the highest numbers, the record count,
// the last block and the directory blocks), and the file's change token
// (record file service) against the one seen last; when either differs, the
// image is
// grown to hold the directory the header now counts and marked as not
// loaded, so that the call reads header and directory afresh instead of
// answering from stale entries or failing for a directory larger than the
// image.  A writer's own image is always current and is left alone, as is
// every image in in-memory mode, whose host keeps files to itself.  Never
// fails: what it cannot read is left for the call itself to report.
void RefreshIfChangedElsewhere(int ftype, int unit);

// For a unit that does not hold its file's writing lock, outside in-memory
// mode: marks its image's directory as not loaded, so that the next request
// reads it from the file, at most once for each change token of the file.
// True when it did.
bool ReloadForAReader(int ftype, int unit);

}  // namespace kvr

#endif  // KVR_DIRECTORY_REFRESH_H_
