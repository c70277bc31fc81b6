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

// Image attributes (autmac), 1 to 6: attribute a is entry word a + 3.
// Attributes 2 (the size) and 3 may only be read.
inline constexpr int kImgAttrLoaded = 1;  // the directory is loaded
inline constexpr int kImgAttrFirst = 1;
inline constexpr int kImgAttrLast = 6;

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

// The identifier of a file's image: the unit and a second word, 0 for every
// image the library makes.
struct ImageId {
  int unit = 0;
  int second = 0;
};

// Every function below but ReleaseAllImages first makes the image table when
// there is none, and returns kImageTableFailed when that fails.  File types of
// 0 or less are refused with kBadArgument (FindImage takes 0 for the scratch
// blocks).  An identifier without an entry gives kNoImageEntry; an entry whose
// image has been released gives kImageTooSmall.

// The identifier of unit's image.
int ImageIdOf(int ftype, int unit, ImageId& id);
// The table itself (kept when it exists: a new one would lose its images).
int EnsureImageTable();
// A new image of capacity directory blocks for id, replacing any it has;
// kBadArgument for a capacity below 1, kNoImageMemory when the memory cannot
// be had.
int MakeImage(int ftype, ImageId id, int capacity);
// The image of id resized to capacity directory blocks, keeping its words.
int ResizeImage(int ftype, ImageId id, int capacity);
int ReleaseImage(int ftype, ImageId id);
// Every image and the table released.
void ReleaseAllImages();
// The capacity of id's image in directory blocks.
int ImageCapacity(int ftype, ImageId id, int& capacity);
// The words held by the table and every image in use, capped at the int
// range.
int ImagesTotalWords(int& total);

// Where an image's header block and first directory block lie.
struct ImageView {
  int* header = nullptr;
  int* dirs = nullptr;
};
// The image of id: kOk when its directory is loaded, kDirectoryNotLoaded when
// not (view is set in both cases).  ftype 0 gives the two scratch blocks.
int FindImage(int ftype, ImageId id, ImageView& view);
// Attribute attr of id's image, read or set.  Setting attribute 1 drops the
// image's companion.
int ImageAttribute(int ftype, ImageId id, int attr, int& value);
int SetImageAttribute(int ftype, ImageId id, int attr, int value);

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
ImageCompanion* CompanionOf(ImageId id);

}  // namespace kvr

#endif  // KVR_BLOCKS_IMAGES_H_
