"""Catalogues of many files: one pandas row per record, from the directory
and the record headers alone.

    cat = kvrlib.catalogue("archive/")            # a folder, a glob or a list
    frfs = cat[(cat.function == 4) & (cat.response == "17Y+")]
    trouble = cat[cat.problem.notna()]            # files and records unread

A catalogue never reads values, and it never raises for a file it cannot
read: such a file is a row of its own whose ``problem`` column says why (and
a record whose header cannot be read is a row with its directory entry and
its problem).  pandas is needed for the frame; the rest of the package works
without it.
"""

import datetime
import glob
import os
import warnings
from typing import TYPE_CHECKING, Iterable, Union

import numpy as np

from . import _calls
from . import _words
from . import names
from ._calls import BLOCK_WORDS
from .errors import KvrError, KvrWarning, error

# The columns of a catalogue, in order, and what each holds.
COLUMNS = {
    "path": "the file, as given or as found in the folder or by the glob",
    "record": "the record number",
    "response": "the first coordinate as text, such as 17Y+",
    "reference": "the second coordinate as text",
    "version": "the record's version",
    "function": "the function kind code (field 51)",
    "function_name": "its name, such as \"frequency response function\" "
                     "(\"function N\" for a code without one)",
    "data_type": "the data type (field 60)",
    "spacing": "the spacing code (field 65)",
    "n_values": "the number of values (field 66)",
    "x_start": "the abscissa's start value (field 1003)",
    "x_step": "the abscissa's step (field 1002)",
    "x_quantity": "what the abscissa measures, such as \"frequency\"",
    "x_unit": "its SI unit, such as \"Hz\" (\"\" when it has none)",
    "y_quantity": "what the ordinate measures, such as "
                  "\"acceleration / excitation force\"",
    "y_unit": "its SI unit, such as \"m/s²/N\"",
    "created": "the creation date (field 2011) as a datetime, NaT if none",
    "written": "the write date (field 2012) as a datetime, NaT if none",
    "line1": "text line 1 (field 2001)",
    "problem": "None, or why the file or the record could not be read",
}

_INTEGER_COLUMNS = ("record", "version", "function", "data_type", "spacing",
                    "n_values")
_REAL_COLUMNS = ("x_start", "x_step")
_DATE_COLUMNS = ("created", "written")

# Numeric header words (1-based) that a catalogue reads.  It keeps two runs
# of each record's block, words 5 to 40 and 98 to 99, and finds them there.
_W_FUNCTION, _W_DATA_TYPE, _W_SPACING, _W_COUNT = 5, 12, 13, 14
_W_CHARACTERISTICS = (15, 34)
_W_LINE1_COUNT = 40
_W_STEP, _W_START = 98, 99
_NUMERIC_RUNS = ((_W_FUNCTION, _W_LINE1_COUNT), (_W_STEP, _W_START))
# Text header words (1-based) kept: line 1 (words 1-20), the creation date
# (51-55) and the write date (56-60); their bytes among those kept.
_TEXT_RUNS = ((1, 20), (51, 60))
_LINE1_BYTES, _CREATED_BYTES, _WRITTEN_BYTES = (0, 80), (80, 100), (100, 120)


def _kept(word):
    """The column of a numeric header word among the words kept."""
    column = 0
    for first, last in _NUMERIC_RUNS:
        if first <= word <= last:
            return column + word - first
        column += last - first + 1
    raise ValueError("word %d is not kept" % word)


def _take_runs(blocks, n, runs):
    """Rows 0 to n - 1 of blocks, words of runs only (a compact copy)."""
    return np.concatenate([blocks[:n, first - 1:last] for first, last in runs],
                          axis=1)


def _run_words(runs):
    return sum(last - first + 1 for first, last in runs)


_LINE_CHARS = 80
_BLOCK_BYTES = 4 * BLOCK_WORDS

# Records gathered before their words are taken out of the header blocks.
_CHUNK = 4096


def require(package: str):
    """Imports an optional package, or raises ImportError saying which
    package the call needs and how a Debian system gets it."""
    import importlib
    try:
        return importlib.import_module(package)
    except ImportError as e:
        debian = {"pandas": "python3-pandas", "dask": "python3-dask",
                  "distributed": "python3-distributed"}.get(
                      package.split(".")[0], package)
        raise ImportError("this call needs the package %s, which is not "
                          "installed (Debian: apt-get install %s)"
                          % (package.split(".")[0], debian)) from e


if TYPE_CHECKING:
    import pandas

# What a catalogue takes: a path (folder, glob or file) or paths of them.
Paths = Union[str, bytes, os.PathLike,
              Iterable[Union[str, bytes, os.PathLike]]]


def expand(paths: Paths) -> "list[str]":
    """The files that paths names, in order: a folder gives the files in it
    (sorted by name, not its subfolders), a text with *, ? or [ the files
    it matches (sorted; ** reaches into subfolders), any other path itself
    (read later, so that a missing file is listed with its problem).  A
    list or tuple is each of its items taken so."""
    if isinstance(paths, (str, bytes, os.PathLike)):
        return _expand_one(paths)
    found = []
    for p in paths:
        found.extend(_expand_one(p))
    return found


def _expand_one(path):
    text = os.fspath(path)
    if isinstance(text, bytes):
        text = os.fsdecode(text)
    if os.path.isdir(text):
        return sorted(os.path.join(text, e.name) for e in os.scandir(text)
                      if e.is_file())
    if glob.has_magic(text):
        return sorted(p for p in glob.glob(text, recursive=True)
                      if not os.path.isdir(p))
    return [text]


def catalogue(paths: Paths) -> "pandas.DataFrame":
    """A pandas DataFrame with one row per record of every file that paths
    names (a folder, a glob, a path, or a list of them; see expand), in
    file order and by record number within a file.

    The rows come from each file's directory and the record headers; no
    value is read.  kvrlib.CATALOGUE_COLUMNS lists the columns.  A file
    that cannot be read (missing, not a KVR file, damaged) is one row with
    its path and its ``problem``; a record whose header cannot be read keeps
    its directory entry (number, coordinates, version) and its problem.  No
    file's fault is raised: select ``cat[cat.problem.notna()]`` to see them.
    Integer columns are pandas' nullable Int64, so that such rows hold
    <NA> there."""
    pd = require("pandas")
    builder = _Builder()
    for path in expand(paths):
        builder.add(path)
    return builder.frame(pd)


def empty_frame() -> "pandas.DataFrame":
    """A catalogue without rows, with the columns and dtypes of every
    catalogue (the meta of the Dask bridge)."""
    pd = require("pandas")
    return _Builder().frame(pd)


class _Builder:
    """Gathers the rows of file after file and decodes them together: the
    header words of all records are taken out in vectorised steps, and each
    distinct coordinate, function kind and set of data characteristics is
    named once."""

    def __init__(self):
        self._reader = None
        self._largest = 0        # the most records a file has held so far
        self._parts = []         # (paths, rows, numeric words, text words, ok)
        self._pending = []       # files of the chunk: (path, rows, position,
        #                          blocks)
        self._filled = 0         # rows of the chunk
        self._problems = []      # (position, record or None, sentence)
        self._position = 0       # rows so far, failures included

    def add(self, path):
        try:
            name = os.fsencode(path)
        except (TypeError, ValueError):
            name = b"\0"
        if b"\0" in name:
            self._fail(path, _open_problem(path))
            return
        reader = self._reader
        if reader is None:
            reader = self._reader = _calls.HeaderReader(_CHUNK)
        # A file like the ones before fits in what is left of the chunk, so
        # that it is read once.
        if reader.rows - self._filled < self._largest:
            self._flush()
        stage, status, n, blocks = reader.read(name, self._filled)
        if stage == _calls.LISTING_ROOM:
            self._flush()
            if n > reader.rows:
                reader.grow(n)
            stage, status, n, blocks = reader.read(name, 0)
        if stage != _calls.LISTED or status:
            routine = {_calls.LISTING_OPEN: "kvropo",
                       _calls.LISTING_DIRECTORY: "kvrdir",
                       _calls.LISTING_ROOM: "room"}.get(stage, "kvrfuhf")
            self._fail(path, _open_problem(path, routine, status))
            return
        self._pending.append((path, n, self._position, blocks))
        self._filled += n
        self._position += n
        self._largest = max(self._largest, n)

    def _fail(self, path, sentence):
        self._parts.append(([path], np.zeros((0, 8), np.int32), None, None,
                            None))
        self._problems.append((self._position, None, sentence))
        self._position += 1

    def _flush(self):
        if not self._pending:
            return
        reader = self._reader
        n = self._filled
        counts = [k for _, k, _, _ in self._pending]
        rows = reader.entries[:n].copy()
        numeric = _take_runs(reader.numeric, n, _NUMERIC_RUNS)
        text = _take_runs(reader.text, n, _TEXT_RUNS)
        statuses = reader.statuses[:n]
        ok = statuses == 0
        # Rows whose header could not be read, and rows whose header names
        # values past the end of a cut file (say so here rather than at the
        # first read of the values).
        blocks = np.repeat(np.array([b for _, _, _, b in self._pending],
                                    np.int64), counts)
        last = rows[:, 1].astype(np.int64) + rows[:, 2] - 1
        cut = ok & (last > blocks)
        if not ok.all() or cut.any():
            starts = np.cumsum([0] + counts[:-1])
            truncations = {}
            for row in np.flatnonzero(~ok | cut):
                f = int(np.searchsorted(starts, row, side="right")) - 1
                path, _, position, size = self._pending[f]
                position += int(row - starts[f])
                number, first = int(rows[row, 0]), int(rows[row, 1])
                if not ok[row]:
                    e = error(int(statuses[row]), "kvrfuhn",
                              "record %d" % number)
                    self._problems.append((position, number, str(e)))
                    continue
                if path not in truncations:
                    truncations[path] = _truncation(path) or (
                        "the file holds %d whole blocks (%d bytes): it is "
                        "truncated" % (size, _file_bytes(path, size)))
                self._problems.append((
                    position, number,
                    "record %d: its blocks %d to %d lie past the end of the "
                    "file: %s" % (number, first, int(last[row]),
                                  truncations[path])))
        self._parts.append(([(p, k) for p, k, _, _ in self._pending], rows,
                            numeric, text, ok))
        self._pending = []
        self._filled = 0

    def frame(self, pd):
        self._flush()
        record_parts = [p for p in self._parts if p[2] is not None]
        total = self._position
        columns = {}
        # Positions of the record rows among all rows: failures of whole
        # files take rows of their own between them.
        file_rows = np.zeros(total, bool)
        for position, number, _ in self._problems:
            if number is None:
                file_rows[position] = True
        at_records = np.flatnonzero(~file_rows)

        paths = np.empty(total, object)
        file_paths = [p for p in self._parts if p[2] is None]
        paths[file_rows] = [p[0][0] for p in file_paths]
        if record_parts:
            record_paths = []
            counts = []
            for part in record_parts:
                for p, k in part[0]:
                    record_paths.append(p)
                    counts.append(k)
            paths[at_records] = np.repeat(np.array(record_paths, object),
                                          counts)
            rows = np.concatenate([p[1] for p in record_parts])
            numeric = np.concatenate([p[2] for p in record_parts])
            text = np.concatenate([p[3] for p in record_parts])
            ok = np.concatenate([p[4] for p in record_parts])
        else:
            rows = np.zeros((0, 8), np.int32)
            numeric = np.zeros((0, _run_words(_NUMERIC_RUNS)), np.int32)
            text = np.zeros((0, _run_words(_TEXT_RUNS)), np.int32)
            ok = np.zeros(0, bool)
        columns["path"] = paths
        decoded = _decode(rows, numeric, text, ok)
        for name in COLUMNS:
            if name in ("path", "problem"):
                continue
            values, valid = decoded[name]
            columns[name] = _place(pd, name, values, valid, at_records, total)
        problem = np.full(total, None, object)
        for position, _, sentence in self._problems:
            problem[position] = sentence
        columns["problem"] = problem
        # Every column is an array of its own, made here: the frame takes
        # them as they are.
        return pd.DataFrame(columns, columns=list(COLUMNS), copy=False)


def _place(pd, name, values, valid, at, total):
    """A column of total rows holding values at the rows at, missing where
    valid is False and at the other rows."""
    dense = len(at) == total       # no file took a row of its own
    if name in _INTEGER_COLUMNS:
        if dense:
            return pd.arrays.IntegerArray(values.astype(np.int64), ~valid)
        data = np.zeros(total, np.int64)
        data[at] = values
        mask = np.ones(total, bool)
        mask[at] = ~valid
        return pd.arrays.IntegerArray(data, mask)
    if name in _REAL_COLUMNS:
        missing = np.nan
        data = np.full(total, missing) if not dense else None
    elif name in _DATE_COLUMNS:
        missing = np.datetime64("NaT")
        data = np.full(total, missing, "datetime64[ns]") if not dense else None
    else:
        missing = None
        data = np.full(total, None, object) if not dense else None
    kept = values if valid.all() else np.where(valid, values, missing)
    if dense:
        return kept
    data[at] = kept
    return data


def _file_bytes(path, blocks):
    """The size of the file path in bytes (as found now; its whole blocks if
    it cannot be found)."""
    try:
        return os.stat(path).st_size
    except OSError:
        return blocks * _BLOCK_BYTES


def _truncation(path):
    """The sentence every report of a truncated file gives (kvr check's
    too), or None when path is not truncated."""
    from . import _salvage_calls
    try:
        return _salvage_calls.kvrs_truncation(path)
    except (OSError, AttributeError, TypeError, ValueError):
        return None     # no salvage library: the reason of the read stands


def _open_problem(path, routine=None, status=None):
    """Why path cannot be catalogued: that it is truncated where it is, or
    what opening it as a File says."""
    from .file import open as open_file
    truncation = _truncation(path)
    if truncation is not None:
        return "%s: %s" % (path, truncation)
    try:
        # The File's warning on a file cut short is this row's problem.
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", KvrWarning)
            with open_file(path):
                pass
    except (KvrError, OSError, ValueError) as e:
        return str(e)
    if routine == "room":
        return "%s: the file grew while it was read" % path
    if routine is not None:
        return str(error(status, routine, path))
    return "%s: cannot be read" % path


# ---------------------------------------------------------------------------
# Vectorised decoding of the header words.

def _decode(rows, numeric, text, ok):
    """{column: (values, valid)} of the record rows."""
    n = len(rows)
    every = np.ones(n, bool)
    out = {
        "record": (rows[:, 0].astype(np.int64), every),
        "version": (rows[:, 7].astype(np.int64), every),
    }
    out["response"] = _coordinates(rows[:, 3], rows[:, 4])
    out["reference"] = _coordinates(rows[:, 5], rows[:, 6])
    function = numeric[:, _kept(_W_FUNCTION)].astype(np.int64)
    out["function"] = (function, ok)
    for column, word in (("data_type", _W_DATA_TYPE), ("spacing", _W_SPACING),
                         ("n_values", _W_COUNT)):
        out[column] = (numeric[:, _kept(word)].astype(np.int64), ok)
    for column, word in (("x_step", _W_STEP), ("x_start", _W_START)):
        real = np.ascontiguousarray(numeric[:, _kept(word)]).view(np.float32)
        out[column] = (real.astype(np.float64), ok)
    out["function_name"] = (_named(function, names.function_name), ok)
    first, last = _W_CHARACTERISTICS
    axes = _axis_texts(numeric[:, _kept(first):_kept(last) + 1])
    for i, column in enumerate(("x_quantity", "x_unit", "y_quantity",
                                "y_unit")):
        out[column] = (axes[i], ok)
    raw = np.ascontiguousarray(text).view(np.uint8).reshape(
        n, 4 * text.shape[1])
    out["line1"] = (_line_texts(raw[:, slice(*_LINE1_BYTES)],
                                numeric[:, _kept(_W_LINE1_COUNT)]), ok)
    out["created"] = (_dates(raw[:, slice(*_CREATED_BYTES)]), ok)
    out["written"] = (_dates(raw[:, slice(*_WRITTEN_BYTES)]), ok)
    return out


def _factorize(keys):
    """(codes, index of the first row of each distinct key) of an int64
    array, or of the rows of a 2-dimensional array.  Rows are compared with
    the row before first, so that the sort that tells distinct rows apart
    sees one row of each run of equal rows (a file's records mostly share
    their characteristics and dates)."""
    if keys.ndim == 1:
        import pandas as pd
        codes, uniques = pd.factorize(keys)
        first = np.empty(len(uniques), np.int64)
        first[codes[::-1]] = np.arange(len(keys) - 1, -1, -1)
        return codes, first
    n = len(keys)
    change = np.ones(n, bool)
    change[1:] = (keys[1:] != keys[:-1]).any(axis=1)
    starts = np.flatnonzero(change)
    runs = np.ascontiguousarray(keys[starts])
    view = runs.view(np.dtype((np.void, runs.dtype.itemsize
                               * runs.shape[1]))).ravel()
    _, first, codes = np.unique(view, return_index=True, return_inverse=True)
    return codes.ravel()[np.cumsum(change) - 1], starts[first]


def _coordinates(nodes, labels):
    """The coordinate texts, each distinct coordinate rendered once by the
    library; None for a coordinate it cannot render."""
    keys = (nodes.astype(np.int64) << 32) | (labels.astype(np.int64)
                                             & 0xFFFFFFFF)
    codes, first = _factorize(keys)
    texts = np.empty(len(first), object)
    for i, row in enumerate(first):
        node, label = int(nodes[row]), int(labels[row])
        raw, _, status = _calls.coordinate_to_text(node, label)
        rendered = _words.decode(raw)
        texts[i] = None if status or (not rendered and (node or label)) \
            else rendered
    return texts[codes], np.ones(len(nodes), bool)


def _named(codes_of_rows, name_of):
    codes, first = _factorize(codes_of_rows)
    names = np.empty(len(first), object)
    for i, row in enumerate(first):
        names[i] = name_of(int(codes_of_rows[row]))
    return names[codes]


def _axis_texts(characteristics):
    """(x quantity, x unit, y quantity, y unit) of each row of the four
    data characteristics (words 15 to 34), each distinct set named once."""
    n = len(characteristics)
    if n == 0:
        empty = np.empty(0, object)
        return empty, empty, empty, empty
    chars = np.ascontiguousarray(characteristics)
    codes, first = _factorize(chars)
    found = [np.empty(len(first), object) for _ in range(4)]
    block = np.zeros(BLOCK_WORDS, np.int32)
    for i, row in enumerate(first):
        block[14:34] = chars[row]
        for k, axis in enumerate((names.AXIS_X, names.AXIS_Y)):
            found[2 * k][i], found[2 * k + 1][i] = names.axis(block, axis)
    return tuple(f[codes] for f in found)


def _line_texts(raw, counts):
    """Text line 1 of each row: its characters up to its count, trailing
    blanks and NULs removed, each byte one Latin-1 character."""
    n = len(raw)
    counts = np.clip(counts, 0, _LINE_CHARS)
    width = int(counts.max()) if n else 0
    if width == 0:
        return np.full(n, "", object)
    raw = raw[:, :width]
    position = np.arange(1, width + 1, dtype=np.int32)
    # One past the last kept character of each row (0 when none is).
    kept = (raw != 0) & (raw != 32) & (position <= counts[:, None])
    last = np.where(kept, position, 0).max(axis=1)
    chars = np.where(position <= last[:, None], raw, 0).astype(np.uint32)
    return chars.view("U%d" % width).reshape(n).astype(object)


_MONTHS = {m: i + 1 for i, m in enumerate(
    ("JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT",
     "NOV", "DEC"))}


def parse_date(text: str) -> "datetime.datetime | None":
    """A date text (DD-MMM-YY, three blanks, HH:MM:SS, or DD-MMM-YYYY, a
    blank, HH:MM:SS) as a datetime, None when blank or not a date.  A
    two-digit year is 1969 to 1999 from 69 on and 2000 to 2068 below."""
    text = text.rstrip("\0 ")
    if len(text) != 20:
        return None
    if text[9] == " ":
        year, gap = text[7:9], text[9:12]
    else:
        year, gap = text[7:11], text[11]
    if gap.strip():
        return None
    month = _MONTHS.get(text[3:6].upper())
    digits = text[0:2] + year + text[12:14] + text[15:17] + text[18:20]
    if (month is None or not digits.isdigit() or not digits.isascii()
            or text[2] + text[6] != "--" or text[14] + text[17] != "::"):
        return None
    y = int(year)
    if len(year) == 2:
        y += 1900 if y >= 69 else 2000
    try:
        return datetime.datetime(y, month, int(text[0:2]), int(text[12:14]),
                                 int(text[15:17]), int(text[18:20]))
    except ValueError:
        return None


def _dates(raw):
    """The date texts of raw (n, 20) bytes as datetime64[ns], NaT where a
    text is blank or no date; each distinct text is parsed once."""
    n = len(raw)
    if n == 0:
        return np.zeros(0, "datetime64[ns]")
    codes, first = _factorize(np.ascontiguousarray(raw).view(np.int32))
    parsed = np.empty(len(first), "datetime64[ns]")
    for i, row in enumerate(first):
        when = parse_date(bytes(raw[row]).decode("latin-1"))
        parsed[i] = np.datetime64("NaT") if when is None \
            else np.datetime64(when, "ns")
    return parsed[codes]
