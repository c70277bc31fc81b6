"""Text in the library's buffers and words.

Packed text is bytes in memory order, four characters a word; the package
moves it with struct in native order, never by arithmetic on the word, so
that it reads the same on a machine of either byte order.  Characters are
single bytes (Latin-1), which every byte of a stored text decodes to.
"""

import re
import struct

from .errors import TextError

ENCODING = "latin-1"

# One to four characters: letters, optionally ending in one sign; or none.
_LABEL = re.compile(r"[A-Za-z]{1,4}|[A-Za-z]{1,3}[+-]|")


def encode(text, what="text", room=None, field=None):
    """text as bytes for the library.  A text the file cannot hold raises
    TextError naming what it is for: a character outside Latin-1, a NUL
    character, or (room given) more than room characters."""
    if not isinstance(text, str):
        raise TypeError("%s must be a str, not %s" % (what, type(text).__name__))
    field = what if field is None else field
    if "\0" in text:
        raise TextError("%s must not contain NUL characters" % what, field)
    try:
        raw = text.encode(ENCODING)
    except UnicodeEncodeError as e:
        raise TextError("%s: %r at position %d cannot be stored: the file "
                        "holds Latin-1 characters only"
                        % (what, text[e.start], e.start + 1), field) from None
    if room is not None and len(raw) > room:
        raise TextError("%s holds at most %d characters, not %d"
                        % (what, room, len(raw)), field)
    return raw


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
