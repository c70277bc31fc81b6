"""Field numbers of a function record header, and names for the common ones.

A header field is reached by its number, as the library numbers it.  The
integer and real fields live in the numeric header block; the text fields
in the text header block, except 2040 and 2046 (the two coordinates as
text) and 2050 (the time stamp as text), which are rendered from the
numeric block.  Fields 53 and 56 hold direction labels; the package shows
them as text ("X+").
"""

INTEGER_FIELDS = (
    (1, 2, 3, 4, 5, 6, 51, 52, 53, 55, 56)
    + tuple(range(59, 69))
    + tuple(range(701, 706)) + tuple(range(751, 756))
    + tuple(range(801, 806)) + tuple(range(851, 856))
    + tuple(range(901, 905)))

REAL_FIELDS = (
    (1001, 1002, 1003, 1009, 1010, 1011, 1012)
    + tuple(range(1015, 1023))
    + (1024, 1025, 1030, 1031, 1032, 1033, 1034, 1035)
    + tuple(range(3034, 3054)))

TEXT_FIELDS = (2001, 2002, 2003, 2004, 2005, 2011, 2012, 2018, 2019, 2025,
               2026, 2032, 2039, 2040, 2045, 2046, 2050)

# Characters each stored text field holds.
TEXT_ROOM = {2001: 80, 2002: 80, 2003: 80, 2004: 80, 2005: 80, 2011: 20,
             2012: 20, 2018: 20, 2019: 20, 2025: 20, 2026: 20, 2032: 16,
             2039: 8, 2045: 8}

# Text fields rendered from the coordinates; they are set through them.
COORDINATE_TEXT_FIELDS = (2040, 2046)

LABEL_FIELDS = (53, 56)

NAMES = {
    "number": 1,
    "version": 2,
    "set_number": 5,
    "measurement_number": 6,
    "function_code": 51,
    "node": 52,
    "direction": 53,
    "node2": 55,
    "direction2": 56,
    "data_type": 60,
    "spacing": 65,
    "n_values": 66,
    "start": 1003,
    "step": 1002,
    "text_1": 2001,
    "text_2": 2002,
    "text_3": 2003,
    "text_4": 2004,
    "text_5": 2005,
    "created": 2011,
    "written": 2012,
    "response": 2040,
    "reference": 2046,
    "time_stamp": 2050,
}

# Names of the previous release, accepted with a DeprecationWarning.
OLD_NAMES = {
    "record_number": "number",
    "count": "n_values",
    "function": "function_code",
    "line1": "text_1",
    "line2": "text_2",
    "line3": "text_3",
    "line4": "text_4",
    "line5": "text_5",
    "creation_date": "created",
    "write_date": "written",
    "coordinate": "response",
    "coordinate2": "reference",
}

_NUMBERS = {number: name for name, number in NAMES.items()}


def number_of(field):
    """The field number of a field given by number or by name."""
    if isinstance(field, str):
        if field in OLD_NAMES:
            import warnings
            warnings.warn("header field name %r is now %r" % (
                field, OLD_NAMES[field]), DeprecationWarning, stacklevel=3)
            field = OLD_NAMES[field]
        try:
            return NAMES[field]
        except KeyError:
            raise KeyError("no header field is named %r" % field) from None
    if isinstance(field, bool) or not isinstance(field, int):
        raise TypeError("a header field is a number or a name, not %r"
                        % (field,))
    return field


def name_of(number):
    """The name of a field number, or None."""
    return _NUMBERS.get(number)


def is_real(number):
    return number in _REAL_SET


def is_text(number):
    return number in _TEXT_SET


_REAL_SET = frozenset(REAL_FIELDS)
_TEXT_SET = frozenset(TEXT_FIELDS)
