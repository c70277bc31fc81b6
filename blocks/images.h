// In-memory file images: a copy of a file's header block followed by its
// directory blocks in chain order, kept in an image table keyed by the image
// identifier (unit, 0).
#ifndef KVR_BLOCKS_IMAGES_H_
#define KVR_BLOCKS_IMAGES_H_

namespace kvr {

// Words of an image table entry, counted from 1.
inline constexpr int kImgUnit = 1;      // -1 in an entry never used
inline constexpr int kImgId2 = 2;
inline constexpr int kImgFileType = 3;  // > 0 in use, negated when released
inline constexpr int kImgLoaded = 4;    // attribute 1: directory loaded
inline constexpr int kImgSize = 5;      // attribute 2: size in words
inline constexpr int kImgEntryWords = 9;
inline constexpr int kImgFirstEntries = 20;
inline constexpr int kImgGrowEntries = 10;

// Operations of autmem.
inline constexpr int kImgReleaseAll = -1;
inline constexpr int kImgCreateTable = 0;
inline constexpr int kImgMake = 1;
inline constexpr int kImgResize = 2;
inline constexpr int kImgRelease = 3;
inline constexpr int kImgCapacity = 4;
inline constexpr int kImgTotal = 5;

// The largest image capacity, in directory blocks, that may be asked for:
// (capacity + 1) * 128 words must stay well inside 32-bit arithmetic.
inline constexpr int kMaxImageCapacity = (0x7fffffff / 128) - 1;

// Library-private data kept beside an image, such as an index of its
// directory.  It is dropped (drop is called on data and the slot emptied)
// whenever the image's words may no longer be those the data was made
// from: the image released or replaced, made smaller, its directory-loaded
// attribute set through autmac (to any value), or the table released or
// made afresh.  Growing an image keeps it, for the image keeps its words.
// Words that a host writes into an image directly are not seen: the data's
// owner checks what it relies on.
struct ImageCompanion {
  void* data = nullptr;
  void (*drop)(void* data) = nullptr;
};

// The companion slot of the image of id (an entry in use that holds an
// image), or null when there is none or no slot can be had.
ImageCompanion* CompanionOf(const int id[2]);

}  // namespace kvr

#endif  // KVR_BLOCKS_IMAGES_H_
