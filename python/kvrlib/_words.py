"""Text in the library's buffers and words.

Packed text is bytes in memory order, four characters a word; the package
moves it with struct in native order, never by arithmetic on the word, so
that it reads the same on a machine of either byte order.  Characters are
single bytes (Latin-1), which every byte of a stored text decodes to.
"""

import re
import struct

ENCODING = "latin-1"

# One to four characters: letters, optionally ending in one sign; or none.
_LABEL = re.compile(r"[A-Za-z]{1,4}|[A-Za-z]{1,3}[+-]|")


def encode(text, what="text"):
    """text as bytes for the library; NUL characters cannot be passed."""
    if not isinstance(text, str):
        raise TypeError("%s must be a str, not %s" % (what, type(text).__name__))
    if "\0" in text:
        raise ValueError("%s must not contain NUL characters" % what)
    return text.encode(ENCODING)


def decode(raw):
    """Bytes from the library as text, trailing NULs and blanks removed."""
    return raw.decode(ENCODING).rstrip("\0 ")


def label_word(direction):
    """The direction label word of a direction such as "X+" or "rz-"."""
    raw = encode(direction, "a direction")
    if not _LABEL.fullmatch(direction):
        raise ValueError("%r is not a direction label: one to four letters, "
                         "or up to three letters and a sign" % direction)
    if not raw:
        return 0
    return struct.unpack("=i", raw.ljust(4, b" "))[0]


def label_text(word):
    """The text of a direction label word."""
    return decode(struct.pack("=i", word))
