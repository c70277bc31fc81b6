// Opening, creating and closing files.  An open file has a unit slot (its
// unit number, signed file type, swap flag and number-format code), a header
// snapshot and a memory image of its header and directory.
#ifndef KVR_FILE_OPEN_CLOSE_H_
#define KVR_FILE_OPEN_CLOSE_H_

namespace kvr {

// Opens the existing file `name` under unit (kOpenedFromDisk; kOk when its
// header is taken from a memory image with the directory loaded, in in-memory
// mode) or creates it (kOk).  kBadArgument for a type that cannot be opened,
// kBadSettings for damaged settings, kNoFreeSlot with no free unit slot,
// kNoImageMemory for a header whose directory cannot be held, or the record
// file service's result plus kOpenStatusOffset.
int OpenFile(int ftype, int unit, const char* name);
// Opens an existing file only (kOk).  When only a read-only open succeeds (or
// both fail) ftype is negated.  advice, when not 0, is handed to the record
// file service (host::RecordFileAdvice) before the file's first read.
int OpenExistingFile(int& ftype, int unit, const char* name, int advice = 0);
// Creates a new file and enters it under unit (kOk); an existing file of that
// name is never opened or changed (the record file service's kRfExists plus
// kOpenStatusOffset).  After a failure nothing is left open, neither in the
// unit table nor in the record file service.
int CreateNewFile(int ftype, int unit, const char* name);
// Closes the file of unit; returns the record file service's result.
int CloseFile(int unit);

}  // namespace kvr

#endif  // KVR_FILE_OPEN_CLOSE_H_
