"""Rewrites a KVR file into the other byte order, as a machine of that
order would have stored it: integer words reversed, text words kept in
character order.  The rules: file header words 8-27, 29-33, 35-44 and 46-55
are text; the text block's lines keep their characters (the count words
are integers); directory blocks keep the label words 5 and 7 of each entry
for file types 1 to 5; a record's numeric header block keeps words 7 and 10
(file types 1 to 4), its text header block is all text, its element data
all integers; header word 115 becomes the new machine's byte-order flag."""

import sys

import numpy as np

_HEADER_TEXT = [w for lo, hi in ((8, 27), (29, 33), (35, 44), (46, 55))
                for w in range(lo, hi + 1)]


def _text_block_words(block):
    """The 1-based character words of a text block (integers in order)."""
    words, w = [], 1
    while w <= 128:
        count = int(block[w - 1])
        if count <= 0:
            break
        last = w + (count + 3) // 4
        words.extend(range(w + 1, min(last, 128) + 1))
        w = last + 1
    return words


def _text_mask(ints):
    """Which words (blocks x 128) hold text, from the integer view."""
    blocks = ints.shape[0]
    text = np.zeros(ints.shape, bool)
    text[0, [w - 1 for w in _HEADER_TEXT]] = True
    if blocks > 1:
        text[1, [w - 1 for w in _text_block_words(ints[1])]] = True
    ftype = int(ints[0, 3])
    b, seen = 3, set()
    while 3 <= b <= blocks and b not in seen:
        seen.add(b)
        block = ints[b - 1]
        for k in range(15):
            entry = block[8 * k: 8 * k + 8]
            if entry[0] == 0:
                break
            if ftype <= 5:
                text[b - 1, [8 * k + 4, 8 * k + 6]] = True
            first, count = int(entry[1]), int(entry[2])
            if ftype <= 4 and 4 <= first <= blocks and first not in seen:
                text[first - 1, [6, 9]] = True
                if count >= 2 and first + 1 <= blocks:
                    text[first] = True
        b = int(block[127])
    return text


def convert(data, from_this_order=True):
    """The bytes of a KVR file rewritten into the other byte order."""
    words = np.frombuffer(data, dtype=np.uint32).reshape(-1, 128).copy()
    ints = (words if from_this_order else words.byteswap()).view(np.int32)
    text = _text_mask(ints)
    words[~text] = words[~text].byteswap()
    big_after = (sys.byteorder == "little") == from_this_order
    flag = np.array([1 if big_after else 0], np.uint32)
    words[0, 114] = flag.byteswap()[0] if from_this_order else flag[0]
    return words.tobytes()


def convert_file(path, from_this_order=True):
    with open(path, "rb") as f:
        data = f.read()
    with open(path, "wb") as f:
        f.write(convert(data, from_this_order))
