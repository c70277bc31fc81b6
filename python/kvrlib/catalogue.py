"""Catalogues of many files: one pandas row per record, from the directory
and the record headers alone.

    cat = kvrlib.catalogue("archive/")            # a folder, a glob or a list
    frfs = cat[(cat.function_code == 4) & (cat.response == "17Y+")]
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
from . import _format
from . import names
from ._calls import BLOCK_WORDS
from .errors import KvrError, KvrWarning, error

# The columns of a catalogue, in order, and what each holds.
COLUMNS = {
    "path": "the file, as given or as found in the folder or by the glob",
    "number": "the record number",
    "response": "the first coordinate as text, such as 17Y+",
    "reference": "the second coordinate as text",
    "version": "the record's version",
    "function": "the function kind's name, such as \"frequency response "
                "function\" (\"function N\" for a code without one)",
    "function_code": "its code (field 51)",
    "data_type": "the data type (field 60)",
    "spacing": "the spacing code (field 65)",
    "n_values": "the number of values (field 66)",
    "start": "the abscissa's start value (field 1003)",
    "step": "the abscissa's step (field 1002)",
    "x_quantity": "what the abscissa measures, such as \"frequency\"",
    "x_unit": "its SI unit, such as \"Hz\" (\"\" when it has none)",
    "y_quantity": "what the ordinate measures, such as "
                  "\"acceleration / excitation force\"",
    "y_unit": "its SI unit, such as \"m/s²/N\"",
    "created": "the creation date (field 2011) as a datetime, NaT if none",
    "written": "the write date (field 2012) as a datetime, NaT if none",
    "text_1": "text line 1 (field 2001)",
    "problem": "None, or why the file or the record could not be read",
}

_INTEGER_COLUMNS = ("number", "version", "function_code", "data_type",
                    "spacing", "n_values")
_REAL_COLUMNS = ("start", "step")
_DATE_COLUMNS = ("created", "written")
# Columns of texts, held as categoricals: each distinct text once.
_TEXT_COLUMNS = ("path", "response", "reference", "function",
                 "x_quantity", "x_unit", "y_quantity", "y_unit", "text_1")
# Of those, the function kind's name stays an object column: its texts
# are kvrlib.names.FunctionName objects, which for one release also equal
# their code (cat.function == 4, with a DeprecationWarning), as no
# categorical can.  Each distinct name is still one object, shared.
_SHARED_TEXT_COLUMNS = ("function",)
# Columns that the directory gives, known for a record whose header cannot
# be read.
_DIRECTORY_COLUMNS = ("path", "number", "version", "response", "reference")

# Numeric header words (1-based) that a catalogue reads.
_W_FUNCTION, _W_DATA_TYPE, _W_SPACING, _W_COUNT = (
    _format.REC_FUNCTION, _format.REC_DATA_TYPE, _format.REC_SPACING,
    _format.REC_VALUE_COUNT)
_W_CHARACTERISTICS = (_format.REC_CHARACTERISTICS,
                      _format.REC_CHARACTERISTICS + 4 * 5 - 1)
_W_LINE1_COUNT = 40
_W_STEP, _W_START = _format.REC_STEP, _format.REC_START
# Text header words (1-based) read: line 1 (words 1-20), the creation date
# (51-55) and the write date (56-60), as bytes of words 1 to 60.
_TEXT_WORDS = 60
_LINE1_BYTES, _CREATED_BYTES, _WRITTEN_BYTES = (0, 80), (200, 220), (220, 240)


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
                  "distributed": "python3-distributed",
                  "xarray": "python3-xarray",
                  "matplotlib": "python3-matplotlib",
                  "netCDF4": "python3-netcdf4",
                  "h5netcdf": "python3-h5netcdf"}.get(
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
    <NA> there.  The text columns (path, coordinates, quantities, units,
    text_1) are categoricals, each distinct text held once, categories in
    the order the rows first show them: group by them with observed=True
    for the groups of the values present only (pandas' default for
    categoricals gives one for every category).  The function column holds
    one shared object a function kind."""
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
    """Gathers the rows of file after file, a chunk of at most _CHUNK
    records at a time, and turns each chunk at once into the compact pieces
    of the frame's columns: numbers, and for the texts codes into tables of
    distinct texts, each distinct coordinate, function kind, set of data
    characteristics, text line and date decoded once.  Only the pieces are
    kept from chunk to chunk, so that memory follows the frame, not the
    header blocks read."""

    def __init__(self):
        self._reader = None
        self._largest = 0        # the most records a file has held so far
        self._pending = []       # files of the chunk: (path, rows, position,
        #                          blocks)
        self._filled = 0         # rows of the chunk
        self._problems = []      # (position, sentence)
        self._position = 0       # rows so far, failures included
        self._pieces = {name: [] for name in COLUMNS if name != "problem"}
        self._texts = {name: _Texts() for name in _TEXT_COLUMNS}
        self._rendered = {}      # coordinate key -> text or None
        self._axes = {}          # characteristics bytes -> 4 texts
        self._dates = {}         # date bytes -> datetime64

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
                self._add_large(path)
                return
            stage, status, n, blocks = reader.read(name, 0)
        if stage == _calls.LISTING_DIRECTORY and self._add_served(path):
            return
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

    def _add_served(self, path):
        """A truncated file whose directory runs past its end: the rows of
        the records it still holds whole (those a File serves), then a row
        of its own that says where it is cut.  False, adding nothing, when
        no File serves it so."""
        from .file import File
        try:
            with warnings.catch_warnings():
                warnings.simplefilter("ignore", KvrWarning)
                with File(path) as f:
                    served = f._served is not None
        except (KvrError, OSError, ValueError):
            return False
        if not served:
            return False
        self._flush()
        self._add_large(path)
        self._fail(path, _open_problem(path))
        return True

    def _add_large(self, path):
        """A file of more records than a chunk: its listing read once, its
        header pairs chunk by chunk (kvrfuhn), each chunk decoded before the
        next is read."""
        from .file import File
        try:
            with warnings.catch_warnings():
                warnings.simplefilter("ignore", KvrWarning)
                f = File(path)
        except (KvrError, OSError, ValueError):
            self._fail(path, _open_problem(path))
            return
        with f:
            try:
                listing = f._directory_rows()
            except (KvrError, OSError, ValueError) as e:
                self._fail(path, str(e))
                return
            blocks = os.path.getsize(path) // _BLOCK_BYTES
            for a in range(0, len(listing), _CHUNK):
                entries = listing[a:a + _CHUNK]
                numeric, text, statuses = _header_pairs(f.unit, entries[:, 1])
                n = len(entries)
                self._decode([(path, n, self._position, blocks)], entries,
                             numeric, text, statuses)
                self._position += n

    def _fail(self, path, sentence):
        """A row of its own for a file that cannot be read."""
        self._flush()           # the rows of the files before it first
        self._problems.append((self._position, sentence))
        self._put(np.array([self._texts["path"].code(path)], np.int32),
                  _missing_row(), np.zeros(1, bool), np.zeros(1, bool))
        self._position += 1

    def _flush(self):
        if not self._pending:
            return
        reader = self._reader
        n = self._filled
        self._decode(self._pending, reader.entries[:n], reader.numeric[:n],
                     reader.text[:n], reader.statuses[:n])
        self._pending = []
        self._filled = 0

    def _decode(self, files, entries, numeric, text, statuses):
        """The pieces of the rows of files (path, rows, position, blocks),
        whose listing, header pairs and statuses the arrays hold."""
        counts = [k for _, k, _, _ in files]
        ok = statuses == 0
        # Rows whose header could not be read, and rows whose header names
        # values past the end of a cut file (say so here rather than at the
        # first read of the values).
        blocks = np.repeat(np.array([b for _, _, _, b in files], np.int64),
                           counts)
        last = entries[:, 1].astype(np.int64) + entries[:, 2] - 1
        cut = ok & (last > blocks)
        if not ok.all() or cut.any():
            starts = np.cumsum([0] + counts[:-1])
            truncations = {}
            for row in np.flatnonzero(~ok | cut):
                f = int(np.searchsorted(starts, row, side="right")) - 1
                path, _, position, size = files[f]
                position += int(row - starts[f])
                number, first = int(entries[row, 0]), int(entries[row, 1])
                if not ok[row]:
                    e = error(int(statuses[row]), "kvrfuhn",
                              "record %d" % number)
                    self._problems.append((position, str(e)))
                    continue
                if path not in truncations:
                    truncations[path] = _truncation(path) or (
                        "the file holds %d whole blocks (%d bytes): it is "
                        "truncated" % (size, _file_bytes(path, size)))
                self._problems.append((
                    position,
                    "record %d: its blocks %d to %d lie past the end of the "
                    "file: %s" % (number, first, int(last[row]),
                                  truncations[path])))
        paths = np.repeat(np.array([self._texts["path"].code(p)
                                    for p, _, _, _ in files], np.int32),
                          counts)
        self._put(paths, self._columns(entries, numeric, text, ok),
                  np.ones(len(entries), bool), ok)

    def _put(self, paths, values, listed, ok):
        """Keeps a chunk's pieces: values {column: array} hold the record
        columns, valid where listed (directory columns) or ok (header
        columns)."""
        # Only the integer columns keep their valid rows beside them (the
        # arrays of the chunk, shared); the others mark a missing value in
        # place: -1 for a text, NaN, NaT.
        self._pieces["path"].append((paths, None))
        for name, data in values.items():
            valid = listed if name in _DIRECTORY_COLUMNS else ok
            if name in _INTEGER_COLUMNS:
                self._pieces[name].append((data, valid))
                continue
            if not valid.all():
                missing = -1 if name in _TEXT_COLUMNS else (
                    np.nan if name in _REAL_COLUMNS else np.datetime64("NaT"))
                data = np.where(valid, data, missing).astype(data.dtype)
            self._pieces[name].append((data, None))

    def _columns(self, entries, numeric, text, ok):
        """{column: array} of the record rows of a chunk, the texts as
        codes into self._texts (-1 for none)."""
        out = {
            "number": entries[:, 0].copy(),
            "version": entries[:, 7].copy(),
            "response": self._coordinates("response", entries[:, 3],
                                          entries[:, 4]),
            "reference": self._coordinates("reference", entries[:, 5],
                                           entries[:, 6]),
        }
        function = numeric[:, _W_FUNCTION - 1].copy()
        out["function_code"] = function
        out["data_type"] = numeric[:, _W_DATA_TYPE - 1].copy()
        out["spacing"] = numeric[:, _W_SPACING - 1].copy()
        out["n_values"] = numeric[:, _W_COUNT - 1].copy()
        for column, word in (("step", _W_STEP), ("start", _W_START)):
            out[column] = np.ascontiguousarray(
                numeric[:, word - 1]).view(np.float32)
        codes, first = _factorize(function.astype(np.int64))
        out["function"] = self._coded(
            "function", codes, first,
            [names.function_kind(int(function[row])) for row in first])
        first_word, last_word = _W_CHARACTERISTICS
        axes = self._axis_codes(np.ascontiguousarray(
            numeric[:, first_word - 1:last_word]))
        for column, codes in zip(("x_quantity", "x_unit", "y_quantity",
                                  "y_unit"), axes):
            out[column] = codes
        raw = np.ascontiguousarray(text[:, :_TEXT_WORDS]).view(
            np.uint8).reshape(len(text), 4 * _TEXT_WORDS)
        out["text_1"] = self._line_codes(
            raw[:, slice(*_LINE1_BYTES)], numeric[:, _W_LINE1_COUNT - 1])
        out["created"] = self._parsed_dates(raw[:, slice(*_CREATED_BYTES)])
        out["written"] = self._parsed_dates(raw[:, slice(*_WRITTEN_BYTES)])
        return out

    def _coordinates(self, column, nodes, labels):
        """Codes of the coordinate texts, each distinct coordinate rendered
        once by the library (those of a chunk in one call); -1 for a
        coordinate it cannot render."""
        keys = (nodes.astype(np.int64) << 32) | (labels.astype(np.int64)
                                                 & 0xFFFFFFFF)
        codes, first = _factorize(keys)
        # The coordinates not rendered before, in one call.
        new = [row for row in first if int(keys[row]) not in self._rendered]
        if new:
            rows = np.asarray(new, np.int64)
            for row, text in zip(new, _calls.coordinate_texts(nodes[rows],
                                                              labels[rows])):
                node, label = int(nodes[row]), int(labels[row])
                # Node 0 without a direction is "0", as a Record says.
                self._rendered[int(keys[row])] = (
                    text or (None if node or label else "0"))
        texts = [self._rendered[int(keys[row])] for row in first]
        return self._coded(column, codes, first, texts)

    def _axis_codes(self, chars):
        """Codes of (x quantity, x unit, y quantity, y unit) of each row of
        the four data characteristics (words 15 to 34)."""
        codes, first = _factorize(chars)
        found = [[], [], [], []]
        block = np.zeros(BLOCK_WORDS, np.int32)
        for row in first:
            key = chars[row].tobytes()
            named = self._axes.get(key)
            if named is None:
                block[_W_CHARACTERISTICS[0] - 1:_W_CHARACTERISTICS[1]] = \
                    chars[row]
                x, y = (names.axis(block, a) for a in (names.AXIS_X,
                                                       names.AXIS_Y))
                named = self._axes[key] = (x[0], x[1], y[0], y[1])
            for k in range(4):
                found[k].append(named[k])
        return tuple(self._coded(c, codes, first, found[k]) for k, c in
                     enumerate(("x_quantity", "x_unit", "y_quantity",
                                "y_unit")))

    def _line_codes(self, raw, counts):
        """Codes of text line 1 of each row: one text made for each run of
        rows of the same line (its bytes and count), the distinct ones told
        apart at the end."""
        n = len(raw)
        change = np.ones(n, bool)
        change[1:] = (raw[1:] != raw[:-1]).any(axis=1) | \
            (counts[1:] != counts[:-1])
        starts = np.flatnonzero(change)
        texts = _line_texts(raw[starts], counts[starts]).tolist()
        return self._texts["text_1"].codes(texts)[np.cumsum(change) - 1]

    def _coded(self, column, codes, first, texts):
        """The codes of a chunk's rows in column, whose distinct values are
        texts (the one of row first[i] for code i).  New texts are taken in
        the order of the rows, so that the categories come in the order the
        rows first show them, however the rows were cut into chunks."""
        order = np.argsort(first, kind="stable")
        found = np.empty(len(first), np.int32)
        found[order] = self._texts[column].codes([texts[i] for i in order])
        return found[codes]

    def _parsed_dates(self, raw):
        """The date texts of raw (n, 20) bytes as datetime64[ns], NaT where a
        text is blank or no date; each distinct text parsed once."""
        codes, first = _factorize(np.ascontiguousarray(raw).view(np.int32))
        parsed = np.empty(len(first), "datetime64[ns]")
        for i, row in enumerate(first):
            key = raw[row].tobytes()
            when = self._dates.get(key)
            if when is None:
                date = parse_date(key.decode("latin-1"))
                when = self._dates[key] = np.datetime64("NaT") \
                    if date is None else np.datetime64(date, "ns")
            parsed[i] = when
        return parsed[codes]

    def frame(self, pd):
        self._flush()
        total = self._position
        columns = {}
        for name in COLUMNS:
            if name == "problem":
                continue
            pieces = self._pieces.pop(name)
            if pieces:
                data = np.concatenate([p[0] for p in pieces])
                valid = np.concatenate([p[1] for p in pieces]) \
                    if name in _INTEGER_COLUMNS else None
            else:
                data = np.zeros(0, _piece_dtype(name))
                valid = np.zeros(0, bool)
            del pieces
            columns[name] = _column(pd, name, data, valid,
                                    self._texts.get(name))
        problem = np.full(total, None, object)
        for position, sentence in self._problems:
            problem[position] = sentence
        columns["problem"] = problem
        # Every column is an array of its own, made here: the frame takes
        # them as they are.  The constructor from a dict copies every
        # column on the way (a frame's worth of memory at the peak), the
        # one from arrays does not.
        from .frames import Catalogue
        arrays = [columns.pop(name) for name in COLUMNS]
        try:
            return Catalogue._from_arrays(
                arrays, columns=pd.Index(list(COLUMNS)),
                index=pd.RangeIndex(total), verify_integrity=False)
        except (AttributeError, TypeError):
            return Catalogue(dict(zip(COLUMNS, arrays)),
                             columns=list(COLUMNS), copy=False)


class _Texts:
    """The texts of a column as chunks hand them over: each text handed
    over has a provisional code, its position among them; the distinct
    ones are told apart once, at the end (pandas' hash table), rather than
    text by text as they come."""

    def __init__(self):
        self._all = []

    def code(self, text):
        self._all.append(text)
        return len(self._all) - 1

    def codes(self, texts):
        start = len(self._all)
        self._all.extend(texts)
        return np.arange(start, start + len(texts), dtype=np.int32)

    def distinct(self, pd):
        """(code of each provisional code, -1 for None; distinct texts in
        the order first handed over)."""
        codes, uniques = pd.factorize(np.array(self._all, object))
        self._all = []
        return codes, uniques


def _piece_dtype(name):
    if name in _REAL_COLUMNS:
        return np.float32       # as the header holds them
    if name in _DATE_COLUMNS:
        return "datetime64[ns]"
    return np.int32


def _missing_row():
    """The record columns of a row without a record (all missing)."""
    return {name: np.zeros(1, _piece_dtype(name)) - (name in _TEXT_COLUMNS)
            for name in COLUMNS if name not in ("path", "problem")}


def _column(pd, name, data, valid, texts):
    """A frame column from its pieces' data, missing where not valid."""
    if name in _INTEGER_COLUMNS:
        return pd.arrays.IntegerArray(data.astype(np.int64), ~valid)
    if name in _REAL_COLUMNS:
        return data.astype(np.float64)
    if name in _DATE_COLUMNS:
        return data
    # Categories in the order the rows show them, only texts of rows that
    # hold them (a row whose header could not be read may have named
    # others).
    distinct, every = texts.distinct(pd)
    # A missing text's -1 takes the -1 put at the end.
    codes = np.append(distinct, -1)[data]
    used = np.bincount(codes[codes >= 0], minlength=len(every)) > 0
    if not used.all():
        keep = np.flatnonzero(used)
        recode = np.full(len(every) + 1, -1, np.int64)
        recode[keep] = np.arange(len(keep))
        codes = recode[codes]
        every = every[keep]
    if name in _SHARED_TEXT_COLUMNS:
        shared = np.empty(len(every) + 1, object)
        shared[:-1] = every
        shared[-1] = None
        return shared[codes]
    kinds = len(every)
    small = np.int8 if kinds < 128 else np.int16 if kinds < 32768 \
        else np.int32
    categories = pd.Index(every, dtype=object)
    try:
        # The texts are distinct already: the dtype need not check it again
        # (a pass over a hash table as long as the rows, for text lines that
        # differ from record to record).
        dtype = pd.CategoricalDtype._from_fastpath(categories, False)
    except (AttributeError, TypeError):
        dtype = pd.CategoricalDtype(categories)
    return pd.Categorical.from_codes(codes.astype(small), dtype=dtype)


def _header_pairs(unit, firsts):
    """(numeric, text, statuses) of the records at firsts of the open unit:
    one kvrfuhn call, and one more after each record that fails, from the
    record after it."""
    n = len(firsts)
    statuses = np.zeros(n, np.int32)
    numeric, text, done, status = _calls.kvrfuhn(unit, firsts)
    if not status:
        return numeric, text, statuses
    statuses[done] = status
    at = done + 1
    while at < n:
        got, texts, done, status = _calls.kvrfuhn(unit, firsts[at:])
        numeric[at:at + done] = got[:done]
        text[at:at + done] = texts[:done]
        if not status:
            break
        statuses[at + done] = status
        at += done + 1
    return numeric, text, statuses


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


def _line_texts(raw, counts):
    """Text line 1 of each row: its characters up to its count, trailing
    blanks and NULs removed, each byte one Latin-1 character."""
    n = len(raw)
    counts = np.clip(counts, 0, _LINE_CHARS)
    width = int(counts.max()) if n else 0
    if width:
        # Columns past the last that holds a character in any row: the
        # blanks that pad short lines to their count.
        used = np.flatnonzero(((raw[:, :width] != 0)
                               & (raw[:, :width] != 32)).any(axis=0))
        width = int(used[-1]) + 1 if len(used) else 0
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
