"""Measurement coordinates: a node number and a direction label.

A coordinate is given either as text, as people write it ("17Y+", "3rz-",
"1234X+"), or as a pair (node, direction) such as (17, "Y+").  Either way it
is brought to the library's normal form (letters upper case, a completed
label), so that "3x+" and (3, "X+") name the same coordinate in a search, a
listing and a new record alike.
"""

from typing import Tuple, Union

from . import _calls
from . import _words
from .errors import BadCoordinate

Coordinate = Union[str, Tuple[int, str]]

# Coordinates the library has parsed or rendered, by text and by words:
# both are pure functions of their input, and a file of many records names
# the same few coordinates again and again.  Only successes are kept (a
# refusal raises again, with the caller's wording), and the tables are
# emptied when they grow past _CACHED entries, so that they stay bounded.
_CACHED = 1 << 16
_parsed = {}
_rendered = {}


def _int32(value, what):
    import numpy as np
    if isinstance(value, bool) or not isinstance(value, (int, np.integer)):
        raise TypeError("%s takes an integer, not %r" % (what, value))
    if not -2**31 <= int(value) < 2**31:
        raise ValueError("%s takes a 32-bit integer, not %d" % (what, value))
    return int(value)


def words(node, direction, what="a coordinate"):
    """The normal (node, label word) of a node and a direction text."""
    node = _int32(node, "the node of %s" % what)
    if node < 0:
        raise BadCoordinate("%s: the node must not be negative, not %d"
                            % (what, node))
    return normal(node, _words.label_word(direction), what)


def normal(node, label, what="a coordinate"):
    """The normal form of a coordinate's two words, as the library reads
    it back from its text."""
    raw, back, status = _calls.coordinate_to_text(node, label)
    if status:
        raise BadCoordinate("%s %s cannot be written as text"
                            % (what, plain(node, _words.label_text(label))),
                            status=status, routine="autitc")
    if not _words.decode(raw) and (node, label) != (0, 0):
        raise BadCoordinate("%s %s is not a coordinate: its label does not "
                            "read back" % (what, plain(
                                node, _words.label_text(label))),
                            routine="autitc")
    return back


def parse(value, what="a coordinate"):
    """The normal (node, label word) of a coordinate given as text
    ("17Y+") or as a pair (17, "Y+")."""
    if isinstance(value, tuple) and len(value) == 2:
        return words(value[0], value[1], what)
    if not isinstance(value, str):
        raise TypeError("%s is a text such as \"17Y+\" or a pair (17, \"Y+\"), "
                        "not %r" % (what, value))
    found = _parsed.get(value)
    if found is not None:
        return found
    text = value.strip()
    raw = _words.encode(text, what)
    node, label = _calls.text_to_coordinate(raw)
    if (node, label) == (0, 0) and text.strip("0") != "":
        raise BadCoordinate("%s %r is not a coordinate: write a node number "
                            "and a direction such as \"17Y+\"" % (what, value))
    found = normal(node, label, what)
    if len(_parsed) >= _CACHED:
        _parsed.clear()
    _parsed[value] = found
    return found


def text(node, label):
    """The text of a coordinate's two words, as the library renders it; a
    node without a direction is its number alone, node 0 too ("0", which
    reads back as that coordinate), as kvr lists it."""
    found = _rendered.get((node, label))
    if found is not None:
        return found
    raw, _, status = _calls.coordinate_to_text(node, label)
    if status:
        raise BadCoordinate("coordinate %s cannot be written as text"
                            % plain(node, _words.label_text(label)),
                            status=status, routine="autitc")
    rendered = _words.decode(raw) or _unrendered(node, label)
    if len(_rendered) >= _CACHED:
        _rendered.clear()
    _rendered[(node, label)] = rendered
    return rendered


def _unrendered(node, label):
    """The text of a coordinate the library renders as no text: node 0
    without a direction is "0"; any other raises BadCoordinate."""
    if (node, label) == (0, 0):
        return "0"
    raise BadCoordinate("coordinate %s does not read back from its text"
                        % plain(node, _words.label_text(label)),
                        routine="autitc")


def plain(node, direction):
    """A coordinate as text without the library: node and label (a node
    without a direction is its number alone)."""
    return "%s%s" % (node if node > 0 or not direction else "", direction)
