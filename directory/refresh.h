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

// After a request of a unit that does not hold its file's writing lock
// failed with status: true when the request is worth making again.  That
// is when the failure may be the reader's view of a change another open
// was making as it read (a broken chain, or more directory blocks than the
// image holds) and that open still holds the file for writing; or when the
// image was too small for the directory the header now counts and could be
// grown to hold it, whoever wrote the file.  The image's directory is then
// marked as not loaded, and grown to what the file's header now counts, so
// that the request read again sees the file as it is now.  tries counts the
// calls that answered true for one request, and bounds them: a directory
// that stays broken is reported.  Otherwise nothing changes and the answer
// is false.
bool ReadAgainForAReader(int ftype, int unit, int status, int& tries);

}  // namespace kvr

#endif  // KVR_DIRECTORY_REFRESH_H_
