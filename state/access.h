// The access check of the directory and record routines, and the header
// snapshot that guards a file against being changed behind the library's
// back: words 51 to 55 of block 1 (the stamp date and time, text) as they
// were when the file was opened.
#ifndef KVR_STATE_ACCESS_H_
#define KVR_STATE_ACCESS_H_

namespace kvr {

enum class Access { kRead = 1, kWrite = 2 };

// Whether unit may be used as a file of type ftype: kOk, kBadArgument (ftype
// not 1), kUnitNotOpen, kOtherFileType (open as another type), kProtected
// (writing a protected file).  Writing, outside in-memory mode, also compares
// the header's stamp with the snapshot taken at open: kStampChanged when it
// changed, or the read's status.
int CheckAccess(int ftype, int unit, Access mode);

// The snapshot of unit slot `slot` (1 to 100) taken from unit's block 1: kOk
// or the read's status.
int RecordSnapshot(int slot, int unit);
// The snapshot of slot taken from a block 1 just read, without reading it
// again: header holds its words as stored, or with every word reversed
// when `reversed` (a header of the other byte order brought into this
// machine's).
void RecordSnapshotFrom(int slot, const int* header, bool reversed);
// kOk when unit's block 1 still holds the slot's snapshot, kStampChanged when
// it does not, or the read's status.
int CompareSnapshot(int slot, int unit);
void ClearSnapshot(int slot);
void ClearAllSnapshots();

// autad1: op 1 record, 2 clear (slot0 -1: every slot), 3 compare, with slot0
// counting from 0; kBadArgument for any other op or slot.
int SnapshotOperation(int op, int slot0, int unit);

}  // namespace kvr

#endif  // KVR_STATE_ACCESS_H_
