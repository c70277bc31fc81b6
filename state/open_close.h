// Opening, creating and closing files under a unit number.
#ifndef KVR_STATE_OPEN_CLOSE_H_
#define KVR_STATE_OPEN_CLOSE_H_

namespace kvr {

// kvropn: opens the file of name, or creates it when there is none.  0 for
// a new file (or one opened from its memory image), -5 for an existing file
// opened from disk; otherwise the open failed and the unit is not entered.
int OpenOrCreateFile(int ftype, int unit, const char* name);

// kvropo: opens an existing file.  ftype receives -ftype when the file
// could be opened for reading only.
int OpenExistingFile(int& ftype, int unit, const char* name);

// Creates a new file and enters it under unit; an existing file of that
// name is never opened or changed (the record file service's "exists"
// result plus 6).  0 on success.
int CreateNewFile(int ftype, int unit, const char* name);

// kvrclo: closes the file of unit; the record file service's result.
int CloseUnit(int unit, const char* name);

}  // namespace kvr

#endif  // KVR_STATE_OPEN_CLOSE_H_
