"""The calls into libkvrlib: loading it, and every routine the package uses.

This is the only module of the package that touches ctypes.  Each routine
has a typed prototype (``argtypes`` and ``restype``): scalars passed by
address are ``POINTER(c_int)`` or ``POINTER(c_float)``, and numpy arrays go
through ``numpy.ctypeslib.ndpointer`` prototypes that name their dtype, their
number of dimensions (and for header blocks their shape) and that they must
be C-contiguous (and writeable where the library writes).  An array of
another dtype, shape or layout is refused with a TypeError before the
library sees it.  Where the library reads or writes as many words as
another argument says, the wrapper checks the array's size against it and
raises ValueError first.

The wrappers take Python ints, bytes and numpy arrays and return what the
routine gives back, its status last; they never raise for a nonzero status
(the objects above add what was at stake and raise, see kvrlib.errors).

The library keeps all of its state in global variables and must not be
entered by two threads at once, so every wrapper holds ``LOCK`` for its
call.  One library is loaded per process: its unit table is shared by every
file the package opens.
"""

import ctypes
import ctypes.util
import os
import pathlib
import threading

import numpy as np

from . import _format
from . import _loader

LOCK = threading.RLock()

# Words per block, directory entries per block, words per entry.
BLOCK_WORDS = _format.BLOCK_WORDS
ENTRY_WORDS = _format.ENTRY_WORDS
ENTRIES_PER_BLOCK = _format.ENTRIES_PER_BLOCK
UNIT_SLOTS = 100
KEY_WORDS = 5

# Bytes that hold any name or unit text of the kvrh_ calls, NUL included.
_NAME_ROOM = 1024

_I = ctypes.c_int
_IP = ctypes.POINTER(ctypes.c_int)
_FP = ctypes.POINTER(ctypes.c_float)
_S = ctypes.c_char_p
_BUF = ctypes.c_char_p          # a character buffer the library writes into


def _array(dtype, ndim=1, shape=None, write=False):
    flags = "C_CONTIGUOUS,WRITEABLE" if write else "C_CONTIGUOUS"
    return np.ctypeslib.ndpointer(dtype=dtype, ndim=ndim, shape=shape,
                                  flags=flags)


_INTS = _array(np.int32)
_INTS_OUT = _array(np.int32, write=True)
_REALS = _array(np.float32)
_REALS_OUT = _array(np.float32, write=True)
_BLOCK = _array(np.int32, shape=(BLOCK_WORDS,))
_BLOCK_OUT = _array(np.int32, shape=(BLOCK_WORDS,), write=True)
_PAIR = _array(np.int32, shape=(2,))
_PAIR_OUT = _array(np.int32, shape=(2,), write=True)
_KEY_OUT = _array(np.int32, shape=(KEY_WORDS,), write=True)

# name: (argument types, result type), in the order include/kvrlib.h and
# include/kvrh.h declare them.
_PROTOTYPES = {
    "kvrnci": ([], None),
    "host_free": ([ctypes.c_void_p], None),
    "kvropn": ([_IP, _IP, _S, _IP], None),
    "kvropo": ([_IP, _IP, _S, _IP], None),
    "kvrclo": ([_IP, _S, _IP], None),
    "kvrrfc": ([_IP, _IP, _IP, _BUF, _I, _IP], None),
    "kvrrfi": ([_IP, _INTS, _IP, _INTS_OUT, _IP], None),
    "kvrstc": ([_IP, _IP, _S, _I, _IP], None),
    "kvrsti": ([_IP, _IP, _IP, _IP, _IP], None),
    "rdblk": ([_IP, _IP, _IP, _INTS_OUT, _IP], None),
    "ifmsiz": ([_IP, _IP, _IP], _I),
    "diracc": ([_IP, _IP, _IP, _IP, _IP, _IP, _IP, _KEY_OUT, _PAIR_OUT,
                _BLOCK_OUT, _BLOCK_OUT, _IP], None),
    "kvrloc": ([_IP, _IP, _IP, _IP, _KEY_OUT, _PAIR_OUT, _IP], None),
    "kvrdir": ([_IP, _IP, _PAIR, _IP, _IP, _INTS_OUT, _IP], None),
    "kvrfuw": ([_IP, _IP, _IP, _KEY_OUT, _PAIR, _BLOCK_OUT, _BLOCK_OUT,
                _REALS, _IP], None),
    "kvrfuwn": ([_IP, _IP, _IP, _INTS_OUT, _INTS_OUT, _INTS_OUT, _INTS_OUT,
                 _REALS, _INTS, _INTS_OUT, _IP, _IP], None),
    "kvrfuv": ([_IP, _IP, _PAIR, _REALS_OUT, _IP], None),
    "kvrfuvn": ([_IP, _IP, _INTS, _IP, _REALS_OUT, _INTS_OUT, _INTS_OUT,
                 _IP, _IP], None),
    "kvrfuh": ([_IP, _IP, _BLOCK_OUT, _BLOCK_OUT, _IP], None),
    "kvrfuhn": ([_IP, _IP, _INTS, _INTS_OUT, _INTS_OUT, _IP, _IP], None),
    "kvrfud": ([_BLOCK_OUT, _BLOCK_OUT], None),
    "agtfui": ([_IP, _INTS, _BLOCK, _INTS_OUT, _IP], None),
    "aptfui": ([_IP, _INTS, _BLOCK_OUT, _INTS, _IP], None),
    "agtfur": ([_IP, _INTS, _BLOCK, _REALS_OUT, _IP], None),
    "aptfur": ([_IP, _INTS, _BLOCK_OUT, _REALS, _IP], None),
    "aptfuc": ([_IP, _BLOCK_OUT, _BLOCK_OUT, _S, _IP, _IP], None),
    "kvrgtc": ([_IP, _IP, _BLOCK_OUT, _BLOCK, _IP, _BUF, _IP, _I], None),
    "autitc": ([_IP, _PAIR_OUT, _BUF, _I, _IP], None),
    "ungexp": ([_IP, _IP, _array(np.int32, shape=(3,), write=True)], None),
    "crtrig": ([_IP, _IP, _IP, _FP, _IP, _REALS, ctypes.POINTER(_FP), _IP],
               None),
    "kvrh_quantity_name": ([_I], _S),
    "kvrh_function_name": ([_I], _S),
    "kvrh_unit_text": ([_I, _I, _I, _I, _I, _BUF, ctypes.c_size_t], _I),
    "kvrh_axis_unit": ([_BLOCK, _I, _I, _BUF, ctypes.c_size_t], _I),
    "kvrh_axis_name": ([_BLOCK, _I, _BUF, ctypes.c_size_t], _I),
    "kvrh_open": ([_S, _S, ctypes.POINTER(ctypes.c_void_p)], _I),
    "kvrh_close": ([ctypes.c_void_p], _I),
    "kvrh_info": ([ctypes.c_void_p, ctypes.c_void_p], _I),
    "kvrh_list": ([ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t,
                   ctypes.POINTER(ctypes.c_size_t)], _I),
    "kvrh_list_entries": ([ctypes.c_void_p, _INTS_OUT, ctypes.c_size_t,
                           ctypes.POINTER(ctypes.c_size_t)], _I),
    "kvrh_strerror": ([_I], _S),
    "kvrh_coordinate_texts": ([_INTS, ctypes.c_size_t, _BUF,
                               ctypes.c_size_t], _I),
    "kvrh_words_per_value": ([_I, _I], _I),
    "kvrh_set_coordinates": ([_BLOCK_OUT, ctypes.c_size_t, _S, _S], _I),
    "kvrh_status_sentence": ([_I, _I], _S),
}

class Library:
    """The loaded library: its routines (typed) as attributes, its unit
    table and version."""

    def __init__(self, cdll, path):
        self.path = path
        self._cdll = cdll
        for name, (argtypes, restype) in _PROTOTYPES.items():
            setattr(self, name, self.function(name, argtypes, restype))
        with LOCK:
            self.kvrnci()
        self.version = tuple((ctypes.c_int * 3).in_dll(cdll, "Xipver"))
        if self.version[0] != 4:
            raise OSError("%s is libkvrlib %d.%d.%d; this package needs 4.x"
                          % ((path,) + self.version))
        self._swap = (ctypes.c_int * UNIT_SLOTS).in_dll(cdll, "Xkvrswp")

    def function(self, name, argtypes, restype=None, checked=True):
        """A routine of the library under a prototype of its own, for the
        calls modules of the package (a fresh function object: the
        prototypes of this module stay as they are).  Checked, an argument
        its prototype refuses raises TypeError naming the routine and the
        argument; unchecked, the function object itself is returned, for
        calls whose arguments are made by the calls layer alone."""
        fn = self._cdll[name]
        fn.argtypes = argtypes
        fn.restype = restype
        return _checked(name, fn) if checked else fn

    def _unit_table(self):
        address = ctypes.c_void_p.in_dll(self._cdll, "kvrlun").value
        return (ctypes.c_int * UNIT_SLOTS).from_address(address)

    def units_in_use(self):
        """Unit numbers of the unit table's occupied slots."""
        with LOCK:
            return {u for u in self._unit_table() if u >= 0}

    def swapped(self, unit):
        """True when unit's file is held in the other byte order."""
        with LOCK:
            for slot, u in enumerate(self._unit_table()):
                if u == unit:
                    return bool(self._swap[slot])
        return False


def _checked(name, fn):
    def call(*args):
        try:
            return fn(*args)
        except ctypes.ArgumentError as e:
            raise TypeError("%s: %s" % (name, e)) from None
    call.__name__ = call.__qualname__ = name
    call.function = fn
    return call


_loaded = None


def _candidates(path):
    """Where to look, in order (see _loader.candidates)."""
    return _loader.candidates("kvrlib", path,
                              find_library=ctypes.util.find_library)


def load(path=None):
    """Loads libkvrlib (once per process) and returns it.

    path, or else the KVRLIB_LIBRARY environment variable, names the shared
    library to use; without either the package takes build/libkvrlib.so of
    its repository when it was built, then the library installed beside the
    package (PREFIX/lib), and otherwise the installed library
    (ctypes.util.find_library, then libkvrlib.so.4 on the loader's path).
    Asking for another path once a library is loaded raises RuntimeError.
    """
    global _loaded
    with LOCK:
        if _loaded is not None:
            if path is not None and not _same_file(path, _loaded.path):
                raise RuntimeError("libkvrlib is already loaded from %s"
                                   % _loaded.path)
            return _loaded
        candidates, explicit = _candidates(path)
        failures = []
        for candidate in candidates:
            try:
                cdll = _loader.open_library(candidate, ctypes.CDLL)
            except OSError as e:
                failures.append("%s (%s)" % (candidate, e))
                if explicit:
                    break
                continue
            _loaded = Library(cdll, candidate)
            return _loaded
        raise OSError("libkvrlib could not be loaded; tried: "
                      + "; ".join(failures) + ".  Name the library with the "
                      "KVRLIB_LIBRARY environment variable or kvrlib.load(path)"
                      ", or install it where the loader finds it")


def library():
    """The loaded library, loading it by the default search if need be."""
    return _loaded if _loaded is not None else load()


def _same_file(a, b):
    try:
        return os.path.samefile(a, b)
    except OSError:
        return str(a) == str(b)


# ---------------------------------------------------------------------------
# Argument helpers.

def _int(value=0):
    return ctypes.c_int(value)


_ref = ctypes.byref


def _ints(values, what="the array"):
    """values as a C-contiguous int32 array (a copy only when needed)."""
    a = np.ascontiguousarray(values, dtype=np.int32)
    if a.ndim != 1:
        raise ValueError("%s must be one-dimensional" % what)
    return a


def new_block():
    """A header block of 128 zero words, as the routines below take it."""
    return np.zeros(BLOCK_WORDS, np.int32)


def _at_least(array, words, what):
    if array.size < words:
        raise ValueError("%s holds %d words; the library would use %d"
                         % (what, array.size, words))


# ---------------------------------------------------------------------------
# Opening and closing.

def kvropn(file_type, unit, name):
    """Creates (or opens) the file name (bytes) under unit: the status."""
    lib = library()
    status = _int()
    with LOCK:
        lib.kvropn(_ref(_int(file_type)), _ref(_int(unit)), name, _ref(status))
    return status.value


def kvropo(file_type, unit, name):
    """Opens the existing file name under unit: (file type, status); the
    file type comes back negated when the file could be opened for reading
    only."""
    lib = library()
    ftype = _int(file_type)
    status = _int()
    with LOCK:
        lib.kvropo(_ref(ftype), _ref(_int(unit)), name, _ref(status))
    return ftype.value, status.value


def kvrclo(unit, name):
    """Closes unit: the record file service's status."""
    lib = library()
    status = _int()
    with LOCK:
        lib.kvrclo(_ref(_int(unit)), name, _ref(status))
    return status.value


# ---------------------------------------------------------------------------
# File-level attributes and blocks.

def kvrrfc(code, unit, room):
    """Character attribute code: (bytes of at most room, status)."""
    lib = library()
    buf = ctypes.create_string_buffer(room)
    nch = _int()
    status = _int()
    with LOCK:
        lib.kvrrfc(_ref(_int(code)), _ref(_int(unit)), _ref(nch), buf, room,
                   _ref(status))
    return buf.raw[:min(max(nch.value, 0), room)], status.value


def kvrrfi(codes, unit):
    """Integer attributes of codes: (list of values, status)."""
    lib = library()
    codes = _ints(codes, "codes")
    values = np.zeros(len(codes), np.int32)
    status = _int()
    with LOCK:
        lib.kvrrfi(_ref(_int(len(codes))), codes, _ref(_int(unit)), values,
                   _ref(status))
    return values.tolist(), status.value


def kvrstc(code, unit, raw):
    """Sets character attribute code from raw (bytes): the status."""
    lib = library()
    status = _int()
    with LOCK:
        lib.kvrstc(_ref(_int(code)), _ref(_int(unit)), raw, len(raw),
                   _ref(status))
    return status.value


def kvrsti(code, unit, value):
    """Sets integer attribute code (the protection flag): the status."""
    lib = library()
    status = _int()
    with LOCK:
        lib.kvrsti(_ref(_int(1)), _ref(_int(code)), _ref(_int(unit)),
                   _ref(_int(value)), _ref(status))
    return status.value


def rdblk(unit, block):
    """Block block of unit: (128 int32 words, status)."""
    lib = library()
    words = new_block()
    status = _int()
    with LOCK:
        lib.rdblk(_ref(_int(unit)), _ref(_int(block)), _ref(_int(BLOCK_WORDS)),
                  words, _ref(status))
    return words, status.value


def ifmsiz(data_type, spacing, count):
    """Element data words of count values."""
    lib = library()
    with LOCK:
        return lib.ifmsiz(_ref(_int(data_type)), _ref(_int(spacing)),
                          _ref(_int(count)))


_PER_VALUE = {}


def words_per_value(data_type, spacing):
    """Element data words of one value of a data type and spacing code, as
    the library sizes them (0 for a data type without values): asked once
    for each pair, so that a write or read sizes its arrays without a call."""
    key = (int(data_type), int(spacing))
    per = _PER_VALUE.get(key)
    if per is None:
        per = library().kvrh_words_per_value(key[0], key[1])
        if 0 <= key[0] < 16 and 0 <= key[1] < 4:    # damaged words: not kept
            _PER_VALUE[key] = per
    return per


# ---------------------------------------------------------------------------
# The directory.

def kvrloc(file_type, unit, lookup, number, key):
    """Lookup 0 (next free number), 1 (by number) or 2 (by key): (number,
    key of 5 words, location (first block, blocks), status)."""
    lib = library()
    key = np.array(key, np.int32)
    if key.shape != (KEY_WORDS,):
        raise ValueError("a record key is %d words" % KEY_WORDS)
    location = np.zeros(2, np.int32)
    n = _int(number)
    status = _int()
    with LOCK:
        lib.kvrloc(_ref(_int(file_type)), _ref(_int(unit)), _ref(_int(lookup)),
                   _ref(n), key, location, _ref(status))
    return n.value, key, location, status.value


def delete_record(unit, number):
    """Deletes the function record numbered number (diracc, delete by
    number): (key of the deleted entry, status).  Its blocks are free for
    later records."""
    lib = library()
    key = np.zeros(KEY_WORDS, np.int32)
    location = np.zeros(2, np.int32)
    header = new_block()
    reserved = new_block()
    n = _int(number)
    status = _int()
    with LOCK:
        lib.diracc(_ref(_int(1)), _ref(_int(unit)), _ref(_int(1)), _ref(_int(4)),
                   _ref(_int(1)), _ref(_int(0)), _ref(n), key, location, header,
                   reserved, _ref(status))
    return key, status.value


def kvrdir(file_type, unit, capacity):
    """The directory entries in use, at most capacity of them (the record
    count the header gives): (rows of 8 words, status)."""
    lib = library()
    rows = np.zeros((max(capacity, 1), ENTRY_WORDS), np.int32)
    number_range = np.zeros(2, np.int32)
    listed = _int()
    entry_words = _int()
    status = _int()
    with LOCK:
        lib.kvrdir(_ref(_int(file_type)), _ref(_int(unit)), number_range,
                   _ref(listed), _ref(entry_words), rows.reshape(-1),
                   _ref(status))
    return rows[:max(0, min(listed.value, len(rows)))], status.value


# ---------------------------------------------------------------------------
# Function records.

_default_pair = None


def kvrfud():
    """The default header pair of a new function record: (numeric, text),
    fresh copies of the pair the library gave once (it is the same on
    every call)."""
    global _default_pair
    if _default_pair is None:
        numeric, text = new_block(), new_block()
        with LOCK:
            library().kvrfud(numeric, text)
        _default_pair = numeric, text
    return _default_pair[0].copy(), _default_pair[1].copy()


def kvrfuh(unit, first_block):
    """The header pair of the record at first_block: (numeric, text,
    status)."""
    lib = library()
    numeric, text = new_block(), new_block()
    status = _int()
    with LOCK:
        lib.kvrfuh(_ref(_int(unit)), _ref(_int(first_block)), numeric, text,
                   _ref(status))
    return numeric, text, status.value


def _words_written(numeric, value_range):
    data_type, spacing, count = (int(numeric[w - 1]) for w in (
        _format.REC_DATA_TYPE, _format.REC_SPACING, _format.REC_VALUE_COUNT))
    first, last = value_range
    if first != 0:
        count = last - first + 1
    return words_per_value(data_type, spacing) * max(count, 0)


def kvrfuw(unit, mode, number, key, value_range, numeric, text, words):
    """Writes a function record (write mode 2, 3 or 5) whole (value_range
    (0, 0)) or a run of its values: (record number, key, status).  numeric
    and text (128 int32 words each) receive what the library sets in them;
    words (float32) must hold the element data the header and the range
    ask for."""
    lib = library()
    key = np.array(key, np.int32)
    if key.shape != (KEY_WORDS,):
        raise ValueError("a record key is %d words" % KEY_WORDS)
    value_range = np.array(value_range, np.int32)
    _at_least(words, _words_written(numeric, value_range.tolist()),
              "the element data")
    n = _int(number)
    status = _int()
    with LOCK:
        lib.kvrfuw(_ref(_int(unit)), _ref(_int(mode)), _ref(n), key,
                   value_range, numeric, text, words, _ref(status))
    return n.value, key, status.value


# Prototypes of their own for the calls made once a record written, taking
# addresses that the wrappers below check: a numpy prototype's argument
# check costs more than these routines' own work.
_fast = {}


def _fast_function(name, argtypes, restype=None):
    fn = _fast.get(name)
    if fn is None:
        fn = _fast[name] = library().function(name, argtypes, restype,
                                              checked=False)
    return fn


def _address(array, dtype, what, words=None, write=False):
    """The address of a C-contiguous one-dimensional array of dtype (of
    words words when given, writeable when write), else TypeError as the
    numpy prototypes raise it."""
    if not (isinstance(array, np.ndarray) and array.dtype == dtype
            and array.ndim == 1 and array.flags.c_contiguous
            and (words is None or array.size == words)
            and (array.flags.writeable or not write)):
        raise TypeError("%s: %s must be a C-contiguous%s one-dimensional "
                        "%s array%s" % (what[0], what[1],
                                        ", writeable" if write else "",
                                        np.dtype(dtype).name,
                                        "" if words is None
                                        else " of %d words" % words))
    return array.ctypes.data


def write_record(unit, mode, number, value_range, numeric, text, words):
    """kvrfuw of a record with a zero key: (record number, status), as
    kvrfuw() gives them, with the same checks of its arguments."""
    vp = ctypes.c_void_p
    fn = _fast_function("kvrfuw", [_IP, _IP, _IP, _IP, _IP, vp, vp, vp, _IP])
    at = ("kvrfuw", "the numeric header")
    numeric_at = _address(numeric, np.int32, at, BLOCK_WORDS, True)
    text_at = _address(text, np.int32, ("kvrfuw", "the text header"),
                       BLOCK_WORDS, True)
    words_at = _address(words, np.float32, ("kvrfuw", "the element data"))
    first, last = value_range
    _at_least(words, _words_written(numeric, (first, last)),
              "the element data")
    key = (ctypes.c_int * KEY_WORDS)()
    span = (ctypes.c_int * 2)(first, last)
    n = _int(number)
    status = _int()
    with LOCK:
        fn(_ref(_int(unit)), _ref(_int(mode)), _ref(n), key, span,
           numeric_at, text_at, words_at, _ref(status))
    return n.value, status.value


def set_integers(fields, numeric, values):
    """aptfui of lists of fields and their values (ints): the status, as
    aptfui() gives it."""
    fn = _fast_function("aptfui", [_IP, _IP, ctypes.c_void_p, _IP, _IP])
    if len(values) != len(fields):
        raise ValueError("one value a field")
    at = _address(numeric, np.int32, ("aptfui", "the numeric header"),
                  BLOCK_WORDS, True)
    n = len(fields)
    status = _int()
    with LOCK:
        fn(_ref(_int(n)), (ctypes.c_int * n)(*fields), at,
           (ctypes.c_int * n)(*values), _ref(status))
    return status.value


def _check_record_words(numerics, words, offsets):
    """Refuses (ValueError) element data that does not hold, from each
    record's offset, the words its header asks for: the records checked
    together, by their distinct layouts."""
    if len(offsets) == 0:
        return
    columns = numerics[:, [_format.REC_DATA_TYPE - 1, _format.REC_SPACING - 1,
                           _format.REC_VALUE_COUNT - 1]].astype(np.int64)
    layouts, which = np.unique(columns[:, :2], axis=0, return_inverse=True)
    per = np.array([words_per_value(t, s) for t, s in layouts.tolist()],
                   np.int64)
    need = per[which.reshape(-1)] * np.maximum(columns[:, 2], 0)
    at = offsets.astype(np.int64)
    # What words[offset:] holds, a negative offset counting from the end.
    held = np.where(at >= 0, np.maximum(words.size - at, 0),
                    np.minimum(-at, words.size))
    short = np.flatnonzero(held < need)
    if short.size:
        i = int(short[0])
        _at_least(words[int(offsets[i]):], int(need[i]), "the element data")


def kvrfuwn(unit, mode, numerics, texts, words, offsets):
    """Writes n function records whole in one call (write mode 2, 3 or 5):
    numerics and texts (n rows of 128 int32 words) receive what the library
    sets in them; record i's element data starts at word offsets[i] of
    words (float32).  Returns (record numbers, keys (n rows of 5),
    per-record statuses, records written, status)."""
    lib = library()
    n = len(offsets)
    offsets = np.ascontiguousarray(offsets, np.int32)
    if numerics.shape != (n, BLOCK_WORDS) or texts.shape != (n, BLOCK_WORDS):
        raise ValueError("headers must be %d rows of %d words"
                         % (n, BLOCK_WORDS))
    _check_record_words(numerics, words, offsets)
    numbers = np.zeros(n, np.int32)
    keys = np.zeros((n, KEY_WORDS), np.int32)
    statuses = np.zeros(n, np.int32)
    written = _int()
    status = _int()
    with LOCK:
        lib.kvrfuwn(_ref(_int(unit)), _ref(_int(n)), _ref(_int(mode)),
                    numbers, keys.reshape(-1), numerics.reshape(-1),
                    texts.reshape(-1), words, offsets, statuses,
                    _ref(written), _ref(status))
    return numbers, keys, statuses, written.value, status.value


def kvrfuv(unit, first_block, value_range, words):
    """Reads the values of value_range (first, last; (0, 0) for all) of the
    record at first_block into words: the status.  words must hold what
    the caller read from the header (kvrfuh) the range takes."""
    lib = library()
    status = _int()
    with LOCK:
        lib.kvrfuv(_ref(_int(unit)), _ref(_int(first_block)),
                   np.array(value_range, np.int32), words, _ref(status))
    return status.value


def kvrfuvn(unit, first_blocks, data, offsets, headers):
    """Reads all values of the records at first_blocks into data, record i
    at word offsets[i]; headers (n rows of 128 words) receives their
    numeric headers: (records read, status)."""
    lib = library()
    n = len(first_blocks)
    if offsets.size < n or headers.shape != (headers.shape[0], BLOCK_WORDS) \
            or headers.shape[0] < n:
        raise ValueError("offsets and headers must hold %d records" % n)
    done = _int()
    status = _int()
    with LOCK:
        lib.kvrfuvn(_ref(_int(unit)), _ref(_int(n)), first_blocks,
                    _ref(_int(data.size)), data, offsets, headers.reshape(-1),
                    _ref(done), _ref(status))
    return done.value, status.value


def kvrfuhn(unit, first_blocks):
    """The header pairs of the records at first_blocks: (numeric, text,
    records read, status); numeric and text hold a row of 128 words a
    record."""
    lib = library()
    first_blocks = _ints(first_blocks, "the first blocks")
    n = len(first_blocks)
    numeric = np.zeros((n, BLOCK_WORDS), np.int32)
    text = np.zeros((n, BLOCK_WORDS), np.int32)
    done = _int()
    status = _int()
    with LOCK:
        lib.kvrfuhn(_ref(_int(unit)), _ref(_int(n)), first_blocks,
                    numeric.reshape(-1), text.reshape(-1), _ref(done),
                    _ref(status))
    return numeric, text, done.value, status.value


class ManyReader:
    """The reads of all values of many records in one call (kvrfuvn), with
    the arrays of record positions, offsets and headers kept from call to
    call and their addresses taken once: a long read in runs costs the
    library's work, not the making of arguments."""

    def __init__(self, unit):
        vp = ctypes.c_void_p
        self._kvrfuvn = library().function(
            "kvrfuvn", [_IP, _IP, vp, _IP, vp, vp, vp, _IP, _IP],
            checked=False)
        self._unit = _ref(_int(unit))
        self._n = _int(0)
        self._room = _int(0)
        self._done = _int(0)
        self._status = _int(0)
        self._refs = tuple(_ref(v) for v in (self._n, self._room, self._done,
                                             self._status))
        self._grow(0)

    def _grow(self, n):
        self.firsts = np.zeros(n, np.int32)
        self.offsets = np.zeros(n, np.int32)
        self.headers = np.zeros((n, BLOCK_WORDS), np.int32)
        self._pointers = tuple(a.ctypes.data for a in
                               (self.firsts, self.offsets, self.headers))

    def read(self, first_blocks, data):
        """Reads all values of the records at first_blocks into data
        (float32, C-contiguous, writeable): (records read, status).  Record
        i lands at word offsets[i]; headers[i] receives its numeric header
        (until the next read)."""
        if not (isinstance(data, np.ndarray) and data.dtype == np.float32
                and data.ndim == 1 and data.flags.c_contiguous
                and data.flags.writeable):
            raise TypeError("kvrfuvn: the values go into a writeable, "
                            "C-contiguous one-dimensional float32 array")
        n = len(first_blocks)
        if len(self.firsts) < n:
            self._grow(n)
        self.firsts[:n] = first_blocks
        self._n.value, self._room.value = n, data.size
        n_ref, room_ref, done_ref, status_ref = self._refs
        firsts, offsets, headers = self._pointers
        with LOCK:
            self._kvrfuvn(self._unit, n_ref, firsts, room_ref,
                          data.ctypes.data, offsets, headers, done_ref,
                          status_ref)
        return self._done.value, self._status.value


class ValueReader:
    """The reads of one record's header and values (kvrfuh, kvrfuv), with
    their arguments made once a file: reading many records one by one then
    costs the library's work, not the making of arguments."""

    def __init__(self, unit):
        lib = library()
        # Own function objects: the arguments passed are the ctypes objects
        # made here, the same every call.
        self._kvrfuh = lib.function("kvrfuh", [_IP, _IP, _IP, _IP, _IP],
                                    checked=False)
        self._kvrfuv = lib.function("kvrfuv", [_IP, _IP, _IP, _FP, _IP],
                                    checked=False)
        self._unit = _int(unit)
        self._unit_ref = _ref(self._unit)
        self._numeric = (ctypes.c_int * BLOCK_WORDS)()
        self._text = (ctypes.c_int * BLOCK_WORDS)()
        self.numeric = np.frombuffer(self._numeric, np.int32)
        self._range = (ctypes.c_int * 2)()
        self._first = _int(0)
        self._first_ref = _ref(self._first)
        self._status = _int(0)
        self._status_ref = _ref(self._status)

    def header(self, first_block):
        """Reads the header pair of the record at first_block: the status.
        The numeric block is then in ``numeric`` (until the next read)."""
        self._first.value = first_block
        self._kvrfuh(self._unit_ref, self._first_ref, self._numeric,
                     self._text, self._status_ref)
        return self._status.value

    def layout(self):
        """(data type, spacing code, number of values) of the header read
        last: header words 12, 13 and 14."""
        numeric = self._numeric
        return (numeric[_format.REC_DATA_TYPE - 1],
                numeric[_format.REC_SPACING - 1],
                numeric[_format.REC_VALUE_COUNT - 1])

    def values(self, first_block, first, last, count):
        """Reads values first to last (1-based; 0, 0 for all) of the record
        at first_block, count words: (float32 array, status)."""
        words = (ctypes.c_float * count)()
        self._first.value = first_block
        self._range[0], self._range[1] = first, last
        self._kvrfuv(self._unit_ref, self._first_ref, self._range, words,
                     self._status_ref)
        return np.frombuffer(words, np.float32), self._status.value


class Locator:
    """Directory lookups of one unit (kvrloc), with their arguments made
    once a file: a lookup then costs the library's work, not the making of
    arguments."""

    def __init__(self, unit):
        self._kvrloc = library().function(
            "kvrloc", [_IP, _IP, _IP, _IP, _IP, _IP, _IP], checked=False)
        self._type = _int(1)
        self._unit = _int(unit)
        self._lookup = _int(0)
        self._number = _int(0)
        self._status = _int(0)
        self._key = (ctypes.c_int * KEY_WORDS)()
        self._location = (ctypes.c_int * 2)()
        self._refs = tuple(_ref(v) for v in (self._type, self._unit,
                                             self._lookup, self._number))
        self._status_ref = _ref(self._status)

    def locate(self, lookup, number, key):
        """kvrloc of a function file: (number, key as 5 ints, (first block,
        blocks), status); key is 5 ints."""
        if len(key) != KEY_WORDS:
            raise ValueError("a record key is %d words" % KEY_WORDS)
        with LOCK:                  # the arguments are shared by threads
            self._lookup.value = lookup
            self._number.value = number
            self._key[:] = key
            self._kvrloc(*self._refs, self._key, self._location,
                         self._status_ref)
            return (self._number.value, self._key[:], self._location[:],
                    self._status.value)


def agtfui(fields, numeric):
    """Integer fields of a numeric block: (int32 values, status)."""
    lib = library()
    fields = _ints(fields, "the fields")
    values = np.zeros(len(fields), np.int32)
    status = _int()
    with LOCK:
        lib.agtfui(_ref(_int(len(fields))), fields, numeric, values,
                   _ref(status))
    return values, status.value


def agtfur(fields, numeric):
    """Real fields of a numeric block: (float32 values, status)."""
    lib = library()
    fields = _ints(fields, "the fields")
    values = np.zeros(len(fields), np.float32)
    status = _int()
    with LOCK:
        lib.agtfur(_ref(_int(len(fields))), fields, numeric, values,
                   _ref(status))
    return values, status.value


def aptfui(fields, numeric, values):
    """Sets integer fields of a numeric block (in place): the status."""
    lib = library()
    fields = _ints(fields, "the fields")
    values = _ints(values, "the values")
    if len(values) != len(fields):
        raise ValueError("one value a field")
    status = _int()
    with LOCK:
        lib.aptfui(_ref(_int(len(fields))), fields, numeric, values,
                   _ref(status))
    return status.value


def aptfur(fields, numeric, values):
    """Sets real fields of a numeric block (in place): the status."""
    lib = library()
    fields = _ints(fields, "the fields")
    values = np.ascontiguousarray(values, dtype=np.float32)
    if values.shape != fields.shape:
        raise ValueError("one value a field")
    status = _int()
    with LOCK:
        lib.aptfur(_ref(_int(len(fields))), fields, numeric, values,
                   _ref(status))
    return status.value


def aptfuc(field, numeric, text, raw):
    """Sets text field field of a header pair (in place) from raw (bytes
    without NUL): the status."""
    lib = library()
    status = _int()
    with LOCK:
        lib.aptfuc(_ref(_int(field)), numeric, text, raw, _ref(_int(len(raw))),
                   _ref(status))
    return status.value


def kvrgtc(file_type, field, numeric, text, room):
    """Text field field of a header pair: (bytes of at most room, status).
    numeric is passed as a copy: the time-stamp renderer may change its
    fraction word."""
    lib = library()
    numeric = numeric.copy()
    buf = ctypes.create_string_buffer(room)
    nch = _int()
    status = _int()
    with LOCK:
        lib.kvrgtc(_ref(_int(file_type)), _ref(_int(field)), numeric, text,
                   _ref(nch), buf, _ref(status), room)
    return buf.raw[:min(max(nch.value, 0), room)], status.value


# ---------------------------------------------------------------------------
# Coordinates, names and units, test signals.

_COORD_ROOM = 20


def coordinate_to_text(node, label):
    """A coordinate's text and its normal form (autitc, type 1):
    (text bytes, (node, label) read back, status)."""
    coord = _coordinate_words(node, label)
    buf = ctypes.create_string_buffer(_COORD_ROOM)
    status = _int()
    with LOCK:
        _autitc()(_ref(_int(1)), coord, buf, _COORD_ROOM, _ref(status))
    return buf.raw, (coord[0], coord[1]), status.value


def _autitc():
    return _fast_function("autitc", [_IP, _IP, _BUF, _I, _IP])


def _coordinate_words(node, label):
    """A node and a label word as the two ints autitc takes; OverflowError,
    as numpy raises it, for a word that 32 bits do not hold."""
    words = np.array([node, label], np.int32)
    return (ctypes.c_int * 2)(int(words[0]), int(words[1]))


_COORDINATE_ROOM = 24      # KVRH_COORDINATE_ROOM


def coordinate_texts(nodes, labels):
    """The texts of many coordinates in one call (node and label word
    arrays of one length): a list of str, "" for words that are no
    coordinate."""
    n = len(nodes)
    words = np.empty(2 * n, np.int32)
    words[0::2] = nodes
    words[1::2] = labels
    room = max(1, n) * _COORDINATE_ROOM
    buf = ctypes.create_string_buffer(room)
    lib = library()
    with LOCK:
        status = lib.kvrh_coordinate_texts(words, n, buf, room)
    if status:
        raise MemoryError(strerror(status))
    raw = buf.raw
    return [raw[i * _COORDINATE_ROOM:(i + 1) * _COORDINATE_ROOM]
            .split(b"\0", 1)[0].decode("latin-1") for i in range(n)]


def text_to_coordinate(raw):
    """The coordinate a text such as b"17Y+" reads as (autitc, another
    type): (node, label); (0, 0) when the text is unreadable."""
    coord = (ctypes.c_int * 2)()
    buf = ctypes.create_string_buffer(raw, max(len(raw), 1))
    status = _int()
    with LOCK:
        _autitc()(_ref(_int(2)), coord, buf, len(raw), _ref(status))
    return coord[0], coord[1]


def _name(raw):
    return None if raw is None else raw.decode("utf-8")


def quantity_name(code):
    """The name of a quantity code, or None."""
    with LOCK:
        return _name(library().kvrh_quantity_name(code))


def function_name(code):
    """The name of a function kind (field 51), or None."""
    with LOCK:
        return _name(library().kvrh_function_name(code))


def unit_text(length_exp, force_exp, temperature_exp, quantity):
    """(SI unit text of a quantity from its exponents, status)."""
    buf = ctypes.create_string_buffer(_NAME_ROOM)
    with LOCK:
        status = library().kvrh_unit_text(length_exp, force_exp,
                                          temperature_exp, quantity, 0, buf,
                                          _NAME_ROOM)
    return buf.value.decode("utf-8"), status


def axis_unit(numeric, axis):
    """(SI unit text of axis 1 (x), 2 (y) or 3 (z) of a numeric header,
    status)."""
    buf = ctypes.create_string_buffer(_NAME_ROOM)
    with LOCK:
        status = library().kvrh_axis_unit(numeric, axis, 0, buf, _NAME_ROOM)
    return buf.value.decode("utf-8"), status


def axis_name(numeric, axis):
    """(name of what axis 1, 2 or 3 of a numeric header measures, status)."""
    buf = ctypes.create_string_buffer(_NAME_ROOM)
    with LOCK:
        status = library().kvrh_axis_name(numeric, axis, buf, _NAME_ROOM)
    return buf.value.decode("utf-8"), status


def ungexp(data_type, variant):
    """(length, force, temperature) exponents of a quantity code."""
    exponents = np.zeros(3, np.int32)
    with LOCK:
        library().ungexp(_ref(_int(data_type)), _ref(_int(variant)), exponents)
    return tuple(int(e) for e in exponents)


def crtrig(kind, layout, method, interval, count, band, words):
    """A swept test signal of words float32 words: (array, status).  The
    library's array is copied and released."""
    lib = library()
    samples = _FP()
    status = _int()
    band = np.ascontiguousarray(band, dtype=np.float32)
    if band.shape != (2,):
        raise ValueError("a band is two frequencies")
    with LOCK:
        lib.crtrig(_ref(_int(kind)), _ref(_int(layout)), _ref(_int(method)),
                   _ref(ctypes.c_float(interval)), _ref(_int(count)), band,
                   _ref(samples), _ref(status))
    try:
        if status.value or not samples:
            return None, status.value
        return np.ctypeslib.as_array(samples, shape=(words,)).copy(), 0
    finally:
        if samples:
            lib.host_free(samples)


# ---------------------------------------------------------------------------
# Catalogues (kvrlib.catalogue): a file's listing and all its header pairs.


# What ended a listing of kvrfuhf (enum kvr_listing_stage).
LISTED, LISTING_OPEN, LISTING_DIRECTORY, LISTING_ROOM = 0, 1, 2, 3


class HeaderReader:
    """Reads, file after file, what a catalogue takes of a file: the
    directory listing and the header pair of every record listed, in one
    call a file (kvrfuhf), into rows of arrays of its own: entries (8 words
    a row), numeric and text (128 words a row each), statuses (a word a
    row).

    Each file is opened, read and closed within that call, under the
    library's lock and a unit that is free at that moment, so that files
    the caller holds open meanwhile are not disturbed."""

    def __init__(self, rows):
        lib = library()
        vp = ctypes.c_void_p
        # The arrays are this object's own, so their addresses are passed
        # as they are, without a conversion a call.
        self._kvrfuhf = lib.function(
            "kvrfuhf", [_IP, _S, _IP, vp, vp, vp, vp, _IP, _IP, _IP, _IP],
            checked=False)
        self._units = np.ctypeslib.as_array(lib._unit_table())
        self._unit = _int(1)
        self._capacity = _int(0)
        self._count = _int(0)
        self._blocks = _int(0)
        self._stage = _int(0)
        self._status = _int(0)
        r = ctypes.byref
        self._refs = (r(self._unit), r(self._capacity), r(self._count),
                      r(self._blocks), r(self._stage), r(self._status))
        self.grow(rows)

    def grow(self, rows):
        """Fresh arrays of rows rows (what they held is dropped)."""
        rows = max(1, rows)
        self.entries = np.zeros((rows, ENTRY_WORDS), np.int32)
        self.numeric = np.zeros((rows, BLOCK_WORDS), np.int32)
        self.text = np.zeros((rows, BLOCK_WORDS), np.int32)
        self.statuses = np.zeros(rows, np.int32)
        self.rows = rows
        self._addresses = tuple(a.ctypes.data for a in (
            self.entries, self.numeric, self.text, self.statuses))

    def _free_unit(self):
        unit = self._unit.value
        units = self._units
        while (units == unit).any():
            unit = unit % (UNIT_SLOTS + 1) + 1
        return unit

    def read(self, name, at):
        """The listing and headers of the file name (bytes, without NUL)
        into rows at, at + 1, ... of the arrays: (stage, status, count,
        blocks) as kvrfuhf gives them.  A file of more records than the
        rows after at ends the call at LISTING_ROOM, count the rows it
        needs, having read nothing."""
        unit_ref, capacity_ref, count_ref, blocks_ref, stage_ref, \
            status_ref = self._refs
        entries, numeric, text, statuses = self._addresses
        self._capacity.value = self.rows - at
        with LOCK:
            self._unit.value = self._free_unit()
            self._kvrfuhf(unit_ref, name, capacity_ref,
                          entries + 4 * ENTRY_WORDS * at,
                          numeric + 4 * BLOCK_WORDS * at,
                          text + 4 * BLOCK_WORDS * at, statuses + 4 * at,
                          count_ref, blocks_ref, stage_ref, status_ref)
        return (self._stage.value, self._status.value, self._count.value,
                self._blocks.value)


# ---------------------------------------------------------------------------
# Handles.

class _FileInfo(ctypes.Structure):
    """kvrh_file_info: what a file holds, and of a cut file what is left."""
    _fields_ = [("records", ctypes.c_int64), ("unreadable", ctypes.c_int64),
                ("blocks", ctypes.c_int64), ("last_block", ctypes.c_int64),
                ("truncated", ctypes.c_int32)]


# Where a status of the fixed routines came from (kvrh_status_sentence).
FROM_ROUTINE, FROM_OPEN, FROM_TRANSFER = 0, 1, 2


def strerror(status):
    """The library's sentence for a status of the handle calls."""
    return library().kvrh_strerror(status).decode("utf-8", "replace")


def set_coordinates(numeric, response, reference):
    """Sets the two coordinates of a numeric header from their texts
    (bytes) in one call: the status (KVRH_BAD_COORDINATE, the header
    unchanged, for a text that is no coordinate)."""
    fn = _fast_function("kvrh_set_coordinates",
                        [ctypes.c_void_p, ctypes.c_size_t, _S, _S], _I)
    at = _address(numeric, np.int32, ("kvrh_set_coordinates",
                                      "the numeric header"), BLOCK_WORDS, True)
    if not (isinstance(response, bytes) and isinstance(reference, bytes)):
        raise TypeError("kvrh_set_coordinates: the coordinates are bytes")
    with LOCK:
        return fn(at, BLOCK_WORDS, response, reference)


def status_sentence(status, source):
    """The library's sentence for a status of a fixed routine of source."""
    return library().kvrh_status_sentence(status, source).decode(
        "utf-8", "replace")


def truncated_view(name):
    """What the file name (bytes) serves when opened for reading through a
    handle, if it is truncated: (rows, unreadable, status), rows the
    directory entries (n rows of ENTRY_WORDS int32 words, in number order)
    of the records whose entry and blocks lie inside the file, unreadable
    the entries the header counts beyond them.  (None, 0, 0) for a whole
    file; (None, 0, status) when the handle calls failed."""
    lib = library()
    handle = ctypes.c_void_p()
    info = _FileInfo()
    with LOCK:
        status = lib.kvrh_open(name, b"r", ctypes.byref(handle))
        if status:
            return None, 0, status
        try:
            status = lib.kvrh_info(handle, ctypes.byref(info))
            if status or not info.truncated:
                return None, 0, status
            rows = np.zeros(max(1, info.records) * ENTRY_WORDS, np.int32)
            count = ctypes.c_size_t()
            status = lib.kvrh_list_entries(handle, rows, info.records,
                                           ctypes.byref(count))
            if status:
                return None, 0, status
        finally:
            lib.kvrh_close(handle)
    return (rows[:count.value * ENTRY_WORDS].reshape(-1, ENTRY_WORDS),
            int(info.unreadable), 0)
