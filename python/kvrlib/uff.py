"""UFF data sets 58 and 58b to and from KVR function files.

    import kvrlib.uff
    done = kvrlib.uff.import_file("run.uff", "run.afu")
    print(done.converted, done.refused, done.rounded, done.largest_change)
    for sentence in done.refusals:
        print(sentence)
    kvrlib.uff.export_file("run.afu", "copy.uff", binary=True)

    sets = kvrlib.uff.read_sets("run.uff")          # dicts, as pyuff gives them
    kvrlib.uff.write_sets("copy.uff", sets, binary=True)
    uff = kvrlib.uff.UFF("run.uff")                 # pyuff's shape
    frfs = [d for d in uff.read_sets() if d["type"] == 58]

The conversion is libkvruff's (the converter of the kvr command as well);
this module only calls it.  A data set or record that cannot be converted
is refused and the rest converted: refusals come back in the result, they
raise nothing.  An input that cannot be read, an output that cannot be
written, a library failure or a bad argument raise UffError (an OSError or
ValueError as fits).
"""

import os

import numpy as np

from . import _uff_calls as _c
from . import _uff_sets
from ._uff_sets import UffFormatError
from .errors import KvrError

__all__ = ["import_file", "export_file", "UffResult", "UffError",
           "UffReadError", "UffWriteError", "UffArgumentError",
           "UffLibraryError", "read_sets", "write_sets", "to_records",
           "from_records", "UFF", "UffFormatError"]


class UffError(KvrError):
    """The converter could not do its work; ``status`` is its status."""


class UffReadError(UffError, OSError):
    """An input file cannot be opened or read."""


class UffWriteError(UffError, OSError):
    """The output file cannot be created or written."""


class UffLibraryError(UffError, OSError):
    """libkvrlib refused the KVR file (not a function file, held for
    writing elsewhere, protected, a failed transfer); ``status`` is the
    library's status."""


class UffArgumentError(UffError, ValueError):
    """An argument the converter refuses."""


class UffResult:
    """What a conversion did.

    converted, skipped, refused: data sets (or records) converted, other
    data sets passed over, data sets (or records) refused.  rounded: values
    that lost precision as float32 (rounded_sets: in how many data sets),
    largest_change: the largest relative change among them, overflowed:
    values that became infinite, changed: texts cut or dropped and codes
    replaced.  refusals, changes, notes: the converter's sentences.
    damaged: an input broke off, and what followed could not be read.
    """

    def __init__(self, status, fields, sentence, messages):
        self.status = status
        self.message = sentence
        for name, value in fields.items():
            setattr(self, name, value)
        self.damaged = status == _c.DAMAGED
        self.refusals = [m for k, m in messages if k == _c.MESSAGE_REFUSED]
        self.changes = [m for k, m in messages if k == _c.MESSAGE_CHANGED]
        self.notes = [m for k, m in messages if k == _c.MESSAGE_NOTE]

    def __repr__(self):
        return ("UffResult(converted=%d, skipped=%d, refused=%d, rounded=%d, "
                "largest_change=%g%s)" % (self.converted, self.skipped,
                                        self.refused, self.rounded,
                                        self.largest_change,
                                        ", damaged: " + self.message
                                        if self.damaged else ""))


_ERRORS = {
    _c.READ_FAILED: UffReadError,
    _c.WRITE_FAILED: UffWriteError,
    _c.BAD_ARGUMENT: UffArgumentError,
    _c.LIBRARY_FAILED: UffLibraryError,
}


def _finish(status, fields, sentence, messages):
    if status in (_c.OK, _c.REFUSED, _c.DAMAGED, _c.UNITS_REFUSED,
                  _c.UNITS_DIFFER):
        return UffResult(status, fields, sentence, messages)
    if status == _c.NO_MEMORY:
        raise MemoryError(sentence)
    error = _ERRORS.get(status, UffError)
    raise error(sentence, status=fields.get("kvr_status") or status,
                routine="kvruff")


def import_file(uff_path, kvr_path, keep_units=False, others=None):
    """Imports every data set 58 and 58b of uff_path (a path, or a list of
    paths read in order) into the function file kvr_path, created when
    missing and extended otherwise.  Values in other units (data set 164)
    are converted to SI, unless keep_units keeps them and records their
    system in the KVR file.  A header (151) gives the file's title, text
    and short texts.  others, a path, receives every data set that is not
    converted (geometry, shapes, refused ones), byte for byte and in order.
    Returns a UffResult."""
    if isinstance(uff_path, (str, bytes, os.PathLike)):
        paths = [uff_path]
    else:
        paths = list(uff_path)
    for p in paths:
        if not os.path.exists(p):
            raise FileNotFoundError("no UFF file %s" % os.fsdecode(p))
    return _finish(*_c.import_files(paths, kvr_path, keep_units, others))


def export_file(kvr_path, uff_path, binary=False, single=False, records=None,
                with_file=None):
    """Exports the function records of kvr_path into uff_path (created or
    replaced), one data set 58 each: ASCII with 13 digits by default, so
    that every float32 value reads back exactly; binary=True writes 58b in
    this machine's byte order, single=True ASCII with 6 digits.  records,
    a pair (first, last) of record numbers, exports only those.  with_file,
    a file that import_file(others=...) wrote, puts its data sets back
    around the functions (geometry first, qualifiers 1858 before the
    functions in order, the rest after).  Returns a UffResult."""
    if not os.path.exists(kvr_path):
        raise FileNotFoundError("no KVR file %s" % os.fsdecode(kvr_path))
    if binary and single:
        raise ValueError("binary and single exclude each other")
    form = _c.BINARY if binary else _c.ASCII_SINGLE if single else _c.ASCII_DOUBLE
    first, last = (0, 0) if records is None else (int(records[0]), int(records[1]))
    return _finish(*_c.export_file(kvr_path, uff_path, form, first, last, with_file))


# Data sets in memory ---------------------------------------------------

_SPECIFIC_TYPES = {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 13} | set(range(15, 37))
_DIRECTIONS = {1: "X+", 2: "Y+", 3: "Z+", 4: "RX+", 5: "RY+", 6: "RZ+",
               -1: "X-", -2: "Y-", -3: "Z-", -4: "RX-", -5: "RY-", -6: "RZ-"}
_CODES = {label: code for code, label in _DIRECTIONS.items()}
_AXIS_FIELDS = (("abscissa", 701), ("ordinate", 751), ("orddenom", 801),
                ("z_axis", 851))
# The texts of a record and the keys that hold them, with their room.
_TEXT_KEYS = ((2001, "id1", 80), (2002, "id2", 80), (2003, "id3", 80),
              (2004, "id4", 80), (2005, "id5", 80),
              (2018, "abscissa_axis_lab", 20), (2019, "abscissa_axis_units_lab", 20),
              (2025, "ordinate_axis_lab", 20), (2026, "ordinate_axis_units_lab", 20),
              (2032, "rsp_ent_name", 16), (2039, "orddenom_axis_units_lab", 8),
              (2045, "ref_ent_name", 8))


def read_sets(path, types=None):
    """The data sets of the UFF file path, in file order, as dicts with the
    keys pyuff's users know: data sets 58 and 58b (``x`` and ``data`` as
    numpy arrays, ``data`` complex for complex ordinates), 151 and 164; any
    other data set as {"type": N, "raw": bytes}, its bytes as the file holds
    them.  types (a number or numbers) keeps only those data sets.  A data
    set that does not hold together raises UffFormatError (a ValueError)
    naming it."""
    if not os.path.exists(path):
        raise FileNotFoundError("no UFF file %s" % os.fsdecode(path))
    return _uff_sets.read_sets(path, types)


def write_sets(path, sets, binary=False):
    """Writes the data set dicts (or one dict) into path, created or
    replaced, in their order: 58 as ASCII (binary=True, or a dict's
    ``binary`` 1: as 58b, little endian), 151, 164, and any data set with
    ``raw`` bytes as they are.  The number of values and the spacing follow
    the arrays ``data`` and ``x``."""
    _uff_sets.write_sets(path, sets, binary)


def _cut(text, room):
    text = "" if text is None else str(text)
    return "" if text.strip() in ("", "NONE") else text[:room]


def to_records(sets, file):
    """Writes each data set 58 of sets into the open File file, one record
    each (numbers and versions from the directory), and returns the
    Records.  The values are stored as float32; the mapping is the
    converter's: response and reference nodes and directions, function
    kind, the four axes' quantity codes and exponents, ID lines and axis
    texts.  Other data sets are passed over."""
    written = []
    for d in sets:
        if int(d.get("type", 0)) != 58:
            continue
        header = {51: int(d.get("func_type", 0)) if 0 <= int(d.get("func_type", 0)) <= 36 else 0,
                  3: int(d.get("func_id", 0)), 4: int(d.get("ver_num", 0)),
                  901: int(d.get("load_case_id", 0))}
        if "ord_data_type" in d:
            header[902] = int(d["ord_data_type"])
        rsp_dir, ref_dir = int(d.get("rsp_dir", 0)), int(d.get("ref_dir", 0))
        for axis, first in _AXIS_FIELDS:
            code = int(d.get(axis + "_spec_data_type", 0))
            rotational = ((axis == "ordinate" and abs(rsp_dir) >= 4)
                          or (axis == "orddenom" and abs(ref_dir) >= 4))
            header[first] = code if code in _SPECIFIC_TYPES else 0
            header[first + 1] = 1 if rotational else 0
            header[first + 2] = int(d.get(axis + "_len_unit_exp", 0))
            header[first + 3] = int(d.get(axis + "_force_unit_exp", 0))
            header[first + 4] = int(d.get(axis + "_temp_unit_exp", 0))
        header[3034] = float(d.get("z_axis_value", 0.0))
        texts = {f: _cut(d.get(key), room) for f, key, room in _TEXT_KEYS}
        texts = {f: t for f, t in texts.items() if t}
        data = np.asarray(d["data"])
        x = d.get("x")
        even = int(d.get("abscissa_spacing", 1 if x is None else 0)) == 1
        start = step = None
        abscissa = None
        if even:
            start = float(d.get("abscissa_min", 0.0))
            step = float(d.get("abscissa_inc", 0.0))
            if not step > 0:
                even = False
                abscissa = start + np.arange(len(data)) * step
        else:
            abscissa = np.asarray(x, dtype=np.float64)
        values = (data.astype(np.complex64) if np.iscomplexobj(data)
                  else data.astype(np.float32))
        header[65] = 1 if even else 0
        written.append(file.write(
            values, node=int(d.get("rsp_node", 0)),
            direction=_DIRECTIONS.get(rsp_dir, ""), node2=int(d.get("ref_node", 0)),
            direction2=_DIRECTIONS.get(ref_dir, ""), header=header, texts=texts,
            abscissa=abscissa, start=start, step=step))
    return written


def from_records(records):
    """The data set 58 dicts of function records (kvrlib Records), with
    ``x`` and ``data`` as float64 and complex128 arrays."""
    out = []
    for r in records:
        h = r.header
        t = r.texts
        complex_ = r.data_type == 5
        d = {"type": 58, "binary": 0}
        for f, key, _room in _TEXT_KEYS:
            d[key] = t.get(f, "") or "NONE"
        d.update(func_type=int(h[51]), func_id=int(h[3]), ver_num=int(h[4]),
                 load_case_id=int(h[901]), rsp_node=int(r.node),
                 rsp_dir=_CODES.get(r.direction, 0), ref_node=int(r.node2),
                 ref_dir=_CODES.get(r.direction2, 0),
                 ord_data_type=6 if complex_ else 4, num_pts=r.n_values,
                 abscissa_spacing=1 if r.spacing == 1 else 0,
                 abscissa_min=float(r.start) if r.spacing == 1 else 0.0,
                 abscissa_inc=float(r.step) if r.spacing == 1 else 0.0,
                 z_axis_value=float(h[3034]))
        for axis, first in _AXIS_FIELDS:
            d[axis + "_spec_data_type"] = int(h[first])
            d[axis + "_len_unit_exp"] = int(h[first + 2])
            d[axis + "_force_unit_exp"] = int(h[first + 3])
            d[axis + "_temp_unit_exp"] = int(h[first + 4])
            d.setdefault(axis + "_axis_lab", "NONE")
            d.setdefault(axis + "_axis_units_lab", "NONE")
        values = r.values()
        d["data"] = values.astype(np.complex128 if complex_ else np.float64)
        d["x"] = np.asarray(r.x(), dtype=np.float64)
        out.append(d)
    return out


class UFF:
    """A UFF file in pyuff's shape: ``UFF(path).read_sets()`` and
    ``.write_sets(sets, mode="add")``, for data sets 58, 151 and 164 (and
    any other as its raw bytes)."""

    def __init__(self, path):
        self.path = os.fspath(path)

    def get_set_types(self):
        """The data set numbers of the file, in order."""
        return np.array([d["type"] for d in read_sets(self.path)])

    def read_sets(self, setn=None):
        """Every data set as a list of dicts; setn (an index or indices
        into the file's data sets) one dict or a list of them."""
        sets = read_sets(self.path)
        if setn is None:
            return sets
        if isinstance(setn, (int, np.integer)):
            return sets[int(setn)]
        return [sets[int(i)] for i in setn]

    def write_sets(self, sets, mode="add"):
        """Writes a dict or a list of dicts: mode "add" appends them to the
        file, "overwrite" replaces it."""
        if mode not in ("add", "overwrite"):
            raise ValueError('mode is "add" or "overwrite", not %r' % (mode,))
        if isinstance(sets, dict):
            sets = [sets]
        _uff_sets.write_sets(self.path, sets, False,
                             mode="a" if mode == "add" else "w")
