"""Function records: a directory entry, its header pair and its values."""

import collections.abc
import datetime  # noqa: F401 - in annotations
from typing import TYPE_CHECKING

import numpy as np

from . import _calls
from . import coordinates
from . import names
from . import _words
from . import fields
from . import values as layout
from ._calls import BLOCK_WORDS
from .errors import DamagedFile, check

if TYPE_CHECKING:
    import pandas
    import xarray

_TEXT_BUFFER = 80


class FieldMap(collections.abc.Mapping):
    """Header fields by number; names (NAMES in kvrlib.fields) work too.

    Iterating gives the field numbers in header order."""

    __slots__ = ("_values",)

    def __init__(self, values):
        self._values = values

    def __getitem__(self, field):
        return self._values[fields.number_of(field)]

    def __iter__(self):
        return iter(self._values)

    def __len__(self):
        return len(self._values)

    def named(self) -> dict:
        """The fields that have names, by name."""
        return {fields.name_of(n): v for n, v in self._values.items()
                if fields.name_of(n) is not None}

    def __repr__(self):
        return "FieldMap(%r)" % (self._values,)


class Record:
    """One record of a function file, as its directory entry names it.

    Building a Record reads nothing; the header pair is read when first
    needed and kept.  ``values()`` reads only the blocks of the values
    asked for.

    From the directory entry: ``file`` (the File it belongs to),
    ``number`` (the record number), ``first_block`` and ``blocks`` (where
    it lies), ``node`` and ``node2`` (the coordinates' node numbers; their
    directions are ``direction`` and ``direction2``, the coordinates as
    text ``response`` and ``reference``) and ``version``.  What it
    measures comes from its header: ``function``, ``x_quantity``,
    ``y_quantity``, ``n_values``, ``start``, ``step``, ``attrs``, ...;
    the names are those of the catalogue's columns."""

    __slots__ = ("file", "number", "first_block", "blocks", "node",
                 "node2", "version", "_label", "_label2", "_pair", "_deletes")

    def __init__(self, file, number, first_block, blocks, node, label,
                 node2, label2, version):
        """From a directory entry: its 8 words in their order."""
        self.file = file
        self.number = number
        self.first_block = first_block
        self.blocks = blocks
        self.node = node
        self._label = label
        self.node2 = node2
        self._label2 = label2
        self.version = version
        self._pair = None
        # The file's count of deletions when the entry was read: a Record
        # made before a deletion is checked against the directory before
        # it reads (its blocks may have gone to another record).
        self._deletes = getattr(file, "_deletes", 0)

    @property
    def direction(self) -> str:
        """The first coordinate's direction label, such as "X+"."""
        return _words.label_text(self._label)

    @property
    def direction2(self) -> str:
        """The second coordinate's direction label."""
        return _words.label_text(self._label2)

    def __repr__(self):
        """What the record measures, such as
        <Record 3: FRF 17Y+/1Z+ v1, 2048 complex, 0–1000 Hz, m/s²/N>; only
        its directory entry when its header cannot be read."""
        pair = "%s/%s v%d" % (_plain_coordinate(self.node, self.direction),
                              _plain_coordinate(self.node2, self.direction2),
                              self.version)
        try:
            from .display import record_summary
            return "<Record %d: %s>" % (self.number, record_summary(self))
        except Exception:       # a closed file, a damaged header
            return "<Record %d: %s, %d blocks>" % (self.number, pair,
                                                   self.blocks)

    def _repr_html_(self):
        from .display import record_html
        return record_html(self)

    # Labelled arrays and plots -----------------------------------------

    def to_pandas(self) -> "pandas.Series":
        """The values as a pandas Series indexed by the abscissa; the index
        is named by the abscissa quantity and unit ("frequency (Hz)"), the
        series by the ordinate's.  Needs pandas."""
        from .labelled import record_series
        return record_series(self)

    def to_xarray(self) -> "xarray.DataArray":
        """The values as an xarray DataArray over one dimension named
        after the abscissa quantity ("frequency", "time", ...) with the
        abscissa as its coordinate, and the record's attributes (response,
        reference, version, number, function, quantities, units, texts and
        dates, the names of ``attrs``).  Needs xarray."""
        from .xarray import record_array
        return record_array(self)

    def plot(self, ax=None, db: bool = False, part: "str | None" = None):
        """Draws the record with matplotlib and returns the Figure: complex
        values as a Bode plot (magnitude, in dB with db=True, above the
        phase in degrees), real ones as a line; part="magnitude", "phase",
        "re" or "im" draws one panel.  ax: an Axes (or a list of them, one
        a panel) to draw into.  See kvrlib.plot."""
        from .plots import plot
        return plot([self], ax=ax, db=db, part=part)

    # Coordinates -------------------------------------------------------

    @property
    def key(self) -> tuple:
        """(node, direction, node2, direction2, version)."""
        return (self.node, self.direction, self.node2, self.direction2,
                self.version)

    @property
    def coordinates(self) -> tuple:
        """((node, direction), (node2, direction2))."""
        return (self.node, self.direction), (self.node2, self.direction2)

    @property
    def response(self) -> str:
        """The response (first) coordinate as text, such as 1234X+."""
        return coordinate_text(self.node, self._label)

    @property
    def reference(self) -> str:
        """The reference (second) coordinate as text."""
        return coordinate_text(self.node2, self._label2)

    @property
    def coordinate(self) -> str:
        """The response coordinate (deprecated: use response)."""
        _renamed("coordinate", "response")
        return self.response

    @property
    def coordinate2(self) -> str:
        """The reference coordinate (deprecated: use reference)."""
        _renamed("coordinate2", "reference")
        return self.reference

    # The header pair ---------------------------------------------------

    def _headers(self):
        if self._pair is None:
            self._pair = self.file._read_header_pair(self)
        return self._pair

    def _word(self, w):
        return int(self._headers()[0][w - 1])

    @property
    def data_type(self) -> int:
        """The data type (field 60): 2 real, 5 complex, 7 two reals a
        value (see kvrlib.values)."""
        return self._word(12)

    @property
    def spacing(self) -> int:
        """The spacing code (field 65): 1 evenly spaced from start by
        step, 0 and 2 an abscissa stored with each value."""
        return self._word(13)

    @property
    def n_values(self) -> int:
        """The number of values (field 66); len(record) too."""
        return self._word(14)

    @property
    def count(self) -> int:
        """The number of values (deprecated: use n_values or len)."""
        _renamed("count", "n_values")
        return self.n_values

    def __len__(self):
        return self.n_values

    @property
    def function_code(self) -> int:
        """The function kind's code (field 51)."""
        return self._word(5)

    @property
    def function(self) -> str:
        """The function kind's name, such as "frequency response function"."""
        return names.function_name(self.function_code)

    @property
    def x_quantity(self) -> "names.Quantity":
        """What the abscissa measures and its unit, such as
        Quantity("frequency", "Hz"): the unit text the record states
        (field 2019), else the SI unit of its quantity code."""
        q = names.axis(self._headers()[0], names.AXIS_X)
        return q._replace(unit=self._unit_text(2019) or q.unit)

    @property
    def y_quantity(self) -> "names.Quantity":
        """What the ordinate measures and its unit, such as
        Quantity("acceleration / excitation force", "m/s²/N"): the unit
        texts the record states (fields 2026 over 2039) where it states
        them, else the SI units of its quantity codes."""
        q = names.axis(self._headers()[0], names.AXIS_Y)
        top, below = self._unit_text(2026), self._unit_text(2039)
        if not top and not below:
            return q
        codes, status = _calls.agtfui([751, 752, 801, 802], self._headers()[0])
        check(status, "agtfui", "the ordinate's quantity codes")
        top = top or _si_unit(codes[0], codes[1])
        if not below and codes[2] != 0:
            below = _si_unit(codes[2], codes[3])
        if below and ("/" in below or "\u00b7" in below):
            below = "(%s)" % below
        return q._replace(unit="%s/%s" % (top or "1", below) if below else top)

    def _unit_text(self, field):
        """A unit text of the record; "" for an empty one or NONE, the
        exchange format's word for none."""
        numeric, text = self._headers()
        unit = read_text(numeric, text, field).strip()
        return "" if unit == "NONE" else unit

    @property
    def x_unit(self) -> str:
        """The abscissa's unit, such as "Hz" ("" when it has none)."""
        return self.x_quantity.unit

    @property
    def y_unit(self) -> str:
        """The ordinate's unit, such as "m/s²/N" ("" when it has none)."""
        return self.y_quantity.unit

    @property
    def created(self) -> "datetime.datetime | None":
        """The creation date (field 2011), None when it holds none."""
        from .catalogue import parse_date
        return parse_date(self._text(2011))

    @property
    def written(self) -> "datetime.datetime | None":
        """The date the record was written (field 2012), None if none."""
        from .catalogue import parse_date
        return parse_date(self._text(2012))

    def _text(self, field):
        numeric, text = self._headers()
        return read_text(numeric, text, field)

    @property
    def attrs(self) -> "Attributes":
        """The record's named header fields and texts, a read-only mapping
        by the names of kvrlib.FIELD_NAMES (number, version, function_code,
        count, start, step, text_1 to text_5, response, reference, ...)
        and function, x_quantity, x_unit, y_quantity, y_unit; created and
        written are datetimes (None when blank).  ``header`` and ``texts``
        give every field by number."""
        return Attributes(self)

    @property
    def start(self) -> float:
        """The abscissa of the first value of evenly spaced data (field
        1003)."""
        return float(self._real(1003))

    @property
    def step(self) -> float:
        """The abscissa step of evenly spaced data (field 1002)."""
        return float(self._real(1002))

    def _real(self, field):
        values, status = _calls.agtfur([field], self._headers()[0])
        check(status, "agtfur", "header field %d" % field)
        return values[0]

    @property
    def is_complex(self) -> bool:
        """Whether the values are complex (data type 5)."""
        return self.data_type in layout.COMPLEX_TYPES

    @property
    def header_words(self):
        """Copies of the numeric and the text header block (int32, 128)."""
        numeric, text = self._headers()
        return numeric.copy(), text.copy()

    @property
    def header(self) -> "FieldMap":
        """The integer and real fields of the numeric header block."""
        return FieldMap(read_fields(self._headers()[0]))

    @property
    def texts(self) -> "FieldMap":
        """Every text field, through the library's header text routine."""
        numeric, text = self._headers()
        return FieldMap(read_texts(numeric, text))

    # Values ------------------------------------------------------------

    def x(self, start: "int | None" = None,
          stop: "int | None" = None) -> np.ndarray:
        """The abscissa of values start to stop, as a float64 array, for
        every spacing: the stored abscissa (spacing codes 0 and 2), or
        start + i * step for evenly spaced values (spacing code 1), and
        for a damaged spacing code that stores no abscissa either, as the
        values are read and `kvr cat` shows them."""
        if not layout.has_abscissa(self.spacing):
            count = self.n_values
            if not 0 <= count <= max(self.blocks - 2, 0) * BLOCK_WORDS:
                # No record of these blocks holds so many values: a damaged
                # header must not size the array.
                raise DamagedFile("record %d: the header counts %d values, "
                                  "more than its %d blocks hold"
                                  % (self.number, count, self.blocks))
            begin, end, _ = slice(start, stop).indices(count)
            return layout.evenly_spaced(self.start, self.step, begin, end)
        x, _ = self.values(start, stop, abscissa=True)
        if x is None:
            return np.zeros(0, np.float64)
        return x.astype(np.float64)

    def __getitem__(self, index):
        """rec[i] is value i, rec[a:b] values a to b (read from the file:
        only the blocks that hold them); a step in the slice is taken from
        the values read."""
        if isinstance(index, slice):
            begin, end, stride = index.indices(self.n_values)
            if stride == 1:
                return self.values(begin, end)
            low, high = (begin, end) if stride > 0 else (end + 1, begin + 1)
            run = self.values(max(low, 0), max(high, 0))
            return run[::stride] if stride > 0 else run[::-1][::-stride]
        if isinstance(index, bool) or not isinstance(index, (int, np.integer)):
            raise TypeError("record values are indexed by integers or slices, "
                            "not %r" % (index,))
        i = int(index)
        n = self.n_values
        if i < 0:
            i += n
        if not 0 <= i < n:
            raise IndexError("value %d of a record of %d values" % (index, n))
        return self.values(i, i + 1)[0]

    def __iter__(self):
        """The values, read at once."""
        return iter(self.values())

    def __array__(self, dtype=None, copy=None):
        values = self.values()
        return values if dtype is None else values.astype(dtype)

    def values(self, start: "int | None" = None, stop: "int | None" = None,
               abscissa: bool = False):
        """Values start to stop (0-based, stop excluded, as in a slice).

        The array follows the convention of kvrlib.values.  With
        abscissa=True the result is (abscissa, values) for every spacing:
        the stored abscissa (float32) of spacing codes 0 and 2, or, for
        spacing code 1, which stores none, start + i * step as x() gives it
        (float64)."""
        x, y = self.file._read_values(self, start, stop)
        if not abscissa:
            return y
        if x is None:
            x = self.x(start, stop)
        return x, y

    def write_values(self, values, start: int = 0, abscissa=None) -> None:
        """Writes values into this stored record from value start (0-based).

        The record keeps its header; the values must fit its data type and
        lie within its number of values.  For spacing codes 0 and 2 the
        stored abscissa of the run is kept unless abscissa is given."""
        self.file._write_run(self, values, start, abscissa)


_plain_coordinate = coordinates.plain


def coordinate_text(node, label):
    """A coordinate as the library renders it (autitc, type 1); node 0
    without a direction as "0" (see coordinates.text)."""
    raw, _, status = _calls.coordinate_to_text(node, label)
    check(status, "autitc", "coordinate %s" % _plain_coordinate(
        node, _words.label_text(label)))
    return _words.decode(raw) or coordinates._unrendered(node, label)


def read_fields(numeric):
    """{field: value} of every integer and real field of a numeric block."""
    int_values, s1 = _calls.agtfui(fields.INTEGER_FIELDS, numeric)
    real_values, s2 = _calls.agtfur(fields.REAL_FIELDS, numeric)
    check(s1, "agtfui", "integer header fields")
    check(s2, "agtfur", "real header fields")
    result = {}
    for number, value in zip(fields.INTEGER_FIELDS, int_values.tolist()):
        if number in fields.LABEL_FIELDS:
            value = _words.label_text(value)
        result[number] = value
    for number, value in zip(fields.REAL_FIELDS, real_values.tolist()):
        result[number] = value
    return result


def _si_unit(code, variant):
    """The SI unit of a quantity code of the library's exponent table;
    "" where it names none."""
    length, force, temperature = _calls.ungexp(code, variant)
    unit, status = _calls.unit_text(length, force, temperature, code)
    return unit if status == 0 else ""


def read_texts(numeric, text):
    """{field: text} of every text field of a header pair (kvrgtc)."""
    result = {}
    for number in fields.TEXT_FIELDS:
        result[number] = read_text(numeric, text, number)
    return result


def read_text(numeric, text, number):
    raw, status = _calls.kvrgtc(1, number, numeric, text, _TEXT_BUFFER)
    check(status, "kvrgtc", "text field %d" % number)
    return _words.decode(raw)


def header_fits(data_type, spacing, count, blocks):
    """Raises DamagedFile unless count values fit in a record of blocks."""
    words = count * layout.words_per_value(data_type, spacing)
    room = (blocks - 2) * BLOCK_WORDS
    if count < 0 or words > room:
        raise DamagedFile("the header asks for %d values (%d words) but the "
                          "record's %d blocks hold %d words"
                          % (count, words, blocks, max(room, 0)))


def _renamed(old, new):
    import warnings
    warnings.warn("Record.%s is now Record.%s; the old name goes in the next "
                  "release" % (old, new), DeprecationWarning, stacklevel=3)


class Attributes(collections.abc.Mapping):
    """A record's named header fields and texts, read-only (see
    Record.attrs).  Read once, when made."""

    __slots__ = ("_values",)

    def __init__(self, record):
        numeric, text = record._headers()
        numbers = read_fields(numeric)
        texts = read_texts(numeric, text)
        values = {}
        for name, number in fields.NAMES.items():
            values[name] = texts[number] if fields.is_text(number) \
                else numbers[number]
        from .catalogue import parse_date
        values["created"] = parse_date(values["created"])
        values["written"] = parse_date(values["written"])
        values["function"] = names.function_name(values["function_code"])
        x, y = record.x_quantity, record.y_quantity
        values.update(x_quantity=x.name, x_unit=x.unit, y_quantity=y.name,
                      y_unit=y.unit)
        self._values = values

    def __getitem__(self, name):
        if name in fields.OLD_NAMES and name not in self._values:
            fields.number_of(name)          # warns
            name = fields.OLD_NAMES[name]
        try:
            return self._values[name]
        except KeyError:
            raise KeyError("a record has no attribute %r; the names are %s"
                           % (name, ", ".join(self._values))) from None

    def __iter__(self):
        return iter(self._values)

    def __len__(self):
        return len(self._values)

    def __repr__(self):
        return "Attributes(%r)" % (self._values,)
