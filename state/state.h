// Typed access to the library's state: the common area Xkvrcom and the
// per-unit-slot and per-file-type tables.  Slots and file types count from
// 1, as the tables do.  The helpers reach the common area directly rather
// than through the exported address variables, so that a call made before
// kvrnci finds zeros instead of null pointers.
#ifndef KVR_STATE_STATE_H_
#define KVR_STATE_STATE_H_

#include "kvrlib.h"

namespace kvr {

inline constexpr int kUnitSlots = 100;
inline constexpr int kFileTypes = 10;

// Word positions (1-based) of the parts of the common area.
inline constexpr int kComInMemoryFlag = 1;
inline constexpr int kComImageTableWords = 2;
inline constexpr int kComTrcsiz = 6;
inline constexpr int kComShpupd = 7;
inline constexpr int kComSetflg = 10;
inline constexpr int kComSetrcn = 20;
inline constexpr int kComKvrset = 30;
inline constexpr int kComMeaflg = 40;
inline constexpr int kComKvrmea = 50;
inline constexpr int kComWrttab = 60;
inline constexpr int kComKvrlun = 90;
inline constexpr int kComKvrfty = 190;
inline constexpr int kComBuffers = 290;  // kvrbf1; kvrbfN 128 words further

inline int& Com(int word) { return Xkvrcom[word - 1]; }

inline int& InMemoryMode() { return Com(kComInMemoryFlag); }
inline int& ImageTableWords() { return Com(kComImageTableWords); }
inline int& LastBlockCount() { return Com(kComTrcsiz); }

// Per file type t (1 to 10).
inline int& FixedSetFlag(int t) { return Com(kComSetflg + t - 1); }
inline int& FixedSetNumber(int t) { return Com(kComSetrcn + t - 1); }
inline int& KeepsSets(int t) { return Com(kComKvrset + t - 1); }
inline int& KeepsGivenMeasurement(int t) { return Com(kComMeaflg + t - 1); }
inline int& KeepsMeasurements(int t) { return Com(kComKvrmea + t - 1); }
// Row t of the set renumbering table: unit, given set, assigned set.
inline int* RenumberRow(int t) { return &Com(kComWrttab + 3 * (t - 1)); }

// Per unit slot s (1 to 100).
inline int& SlotUnit(int s) { return Com(kComKvrlun + s - 1); }
inline int& SlotFileType(int s) { return Com(kComKvrfty + s - 1); }
inline int& SlotSwap(int s) { return Xkvrswp[s - 1]; }
inline int& SlotNumberFormat(int s) { return Xkvrflt[s - 1]; }

// Block buffer n (1 to 8), 128 words.
inline int* BlockBuffer(int n) { return &Com(kComBuffers + 128 * (n - 1)); }

// The slot (1 to 100) whose unit table entry is unit, searching from slot 1;
// 0 when the unit is not open.
int SlotOf(int unit);
// The first free slot (negative unit table entry), or 0.
int FreeSlot();
// True when unit is open and its blocks are byte-swapped on transfer.
bool UnitSwapped(int unit);

// Resets set numbering: ftype 0 clears every type's row of the renumbering
// table and its fixed set flag and number; ftype 1 to 10 clears row ftype
// when the row names unit.
void ResetSetNumbering(int ftype, int unit);

// The header snapshot of slot slot0 (0-based): words 51 to 55 of the file
// header as they were when the file was opened.
int* SnapshotOfSlot(int slot0);
// True once kvrnci has set the library up.  Cleared, the next kvrnci sets
// it up afresh.
bool& Initialised();
// kvrnci: sets the library up, once; later calls do nothing until
// Initialised() is cleared.
void InitialiseLibrary();

}  // namespace kvr

#endif  // KVR_STATE_STATE_H_
