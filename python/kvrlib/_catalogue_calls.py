# --- catalogue calls (archive) -------------------------------------------
"""The calls of the catalogue: a file's directory listing and the header
pairs of all its records, read with arguments made once a catalogue."""

import ctypes

import numpy as np

from ._library import (BLOCK_WORDS, ENTRIES_PER_BLOCK, ENTRY_WORDS, LOCK,
                       UNIT_SLOTS, library)

_INT = ctypes.c_int
_IP = ctypes.POINTER(ctypes.c_int)
_S = ctypes.c_char_p

# The file-level attribute that counts the records in use.
_RECORD_COUNT = 4056


def _ints_out(ndim):
    return np.ctypeslib.ndpointer(dtype=np.int32, ndim=ndim,
                                  flags="C_CONTIGUOUS,WRITEABLE")


class HeaderReader:
    """Reads, file after file, what a catalogue takes of a file: the
    directory listing and the header pair of every record listed, through
    one header call a file (kvrfuhn).

    Each file is opened, read and closed while the library's lock is held,
    under a unit that is free at that moment, so that files the caller holds
    open meanwhile are not disturbed."""

    def __init__(self):
        lib = library()
        cdll = lib._cdll
        rows_out = _ints_out(2)
        self._kvropo = _function(cdll, "kvropo", [_IP, _IP, _S, _IP])
        self._kvrclo = _function(cdll, "kvrclo", [_IP, _S, _IP])
        self._kvrrfi = _function(cdll, "kvrrfi", [_IP, _IP, _IP, _IP, _IP])
        self._kvrdir = _function(cdll, "kvrdir",
                                 [_IP, _IP, _IP, _IP, _IP, rows_out, _IP])
        self._kvrfuhn = _function(cdll, "kvrfuhn",
                                  [_IP, _IP, _ints_out(1), rows_out, rows_out,
                                   _IP, _IP])
        self._units = np.ctypeslib.as_array(lib._unit_table())
        self._unit = _INT(1)
        self._ftype = _INT(1)
        self._status = _INT(0)
        self._n = _INT(0)
        self._one = _INT(1)
        self._code = _INT(_RECORD_COUNT)
        self._count = _INT(0)
        self._range = (_INT * 2)()
        self._listed = _INT(0)
        self._entry_words = _INT(0)
        self._done = _INT(0)
        self._rows = np.zeros((1, ENTRY_WORDS), np.int32)
        self._firsts = np.zeros(1, np.int32)
        r = ctypes.byref
        self._refs = (r(self._unit), r(self._ftype), r(self._status),
                      r(self._n), r(self._one), r(self._code), r(self._count),
                      r(self._listed), r(self._entry_words), r(self._done))

    def _free_unit(self):
        unit = self._unit.value
        units = self._units
        while (units == unit).any():
            unit = unit % (UNIT_SLOTS + 1) + 1
        return unit

    def read(self, name, blocks, numeric, text, at):
        """The listing and headers of the file name (bytes), whose size is
        blocks blocks: (routine, status, rows, failed).  The header pairs
        land in rows at, at + 1, ... of numeric and text (arrays of 128
        int32 words a row), which must have room for the file's records: a
        file of more records ends the call with routine "room" and its
        record count as status, having read nothing.

        routine and status name the call that failed for the whole file (a
        status of 0 when none did; routine "count" when the header counts
        more records than a file of that size can list).  rows (n, 8), a
        copy, are the directory entries in number order; the header pairs
        are valid where failed (a list of (row, status)) names no
        failure."""
        (unit_ref, ftype_ref, status_ref, n_ref, one_ref, code_ref,
         count_ref, listed_ref, entry_words_ref, done_ref) = self._refs
        status = self._status
        with LOCK:
            self._unit.value = self._free_unit()
            self._ftype.value = 1
            self._kvropo(ftype_ref, unit_ref, name, status_ref)
            if status.value:
                failed = status.value
                self._kvrclo(unit_ref, name, status_ref)
                return "kvropo", failed, None, None
            try:
                return self._read_open(blocks, numeric, text, at)
            finally:
                self._kvrclo(unit_ref, name, status_ref)

    def _read_open(self, blocks, numeric, text, at):
        (unit_ref, ftype_ref, status_ref, n_ref, one_ref, code_ref,
         count_ref, listed_ref, entry_words_ref, done_ref) = self._refs
        status = self._status
        self._kvrrfi(one_ref, code_ref, unit_ref, count_ref, status_ref)
        if status.value:
            return "kvrrfi", status.value, None, None
        count = self._count.value
        if count > ENTRIES_PER_BLOCK * blocks:
            return "count", count, None, None
        if count > len(numeric) - at or count > len(text) - at:
            return "room", count, None, None
        room = max(count, 1)
        if len(self._rows) < room:
            size = max(room, 2 * len(self._rows))
            self._rows = np.zeros((size, ENTRY_WORDS), np.int32)
            self._firsts = np.zeros(size, np.int32)
        self._range[0] = self._range[1] = 0
        self._ftype.value = 1
        self._kvrdir(ftype_ref, unit_ref, self._range, listed_ref,
                     entry_words_ref, self._rows, status_ref)
        listed = max(0, min(self._listed.value, count))
        if status.value:
            return "kvrdir", status.value, None, None
        rows = self._rows[:listed]
        firsts = self._firsts
        firsts[:listed] = rows[:, 1]
        failed = []
        start = 0
        while start < listed:
            self._n.value = listed - start
            self._kvrfuhn(unit_ref, n_ref, firsts[start:],
                          numeric[at + start:], text[at + start:],
                          done_ref, status_ref)
            if not status.value:
                break
            bad = start + self._done.value
            failed.append((bad, status.value))
            start = bad + 1
        return None, 0, rows.copy(), failed


_NAME_ROOM = 1024
_BLOCK = np.ctypeslib.ndpointer(dtype=np.int32, shape=(BLOCK_WORDS,),
                                flags="C_CONTIGUOUS")


def function_name(code):
    """The name of a function kind (field 51), or None."""
    fn = _function(library()._cdll, "kvrh_function_name", [_INT], _S)
    with LOCK:
        raw = fn(code)
    return None if raw is None else raw.decode("utf-8")


def axis_name(numeric, axis):
    """(name of what axis 1 (x), 2 (y) or 3 (z) of a numeric header
    measures, status)."""
    fn = _function(library()._cdll, "kvrh_axis_name",
                   [_BLOCK, _INT, ctypes.c_char_p, ctypes.c_size_t], _INT)
    buf = ctypes.create_string_buffer(_NAME_ROOM)
    with LOCK:
        status = fn(numeric, axis, buf, _NAME_ROOM)
    return buf.value.decode("utf-8"), status


def axis_unit(numeric, axis):
    """(SI unit text of axis 1, 2 or 3 of a numeric header, status)."""
    fn = _function(library()._cdll, "kvrh_axis_unit",
                   [_BLOCK, _INT, _INT, ctypes.c_char_p, ctypes.c_size_t],
                   _INT)
    buf = ctypes.create_string_buffer(_NAME_ROOM)
    with LOCK:
        status = fn(numeric, axis, 0, buf, _NAME_ROOM)
    return buf.value.decode("utf-8"), status


def coordinate_to_text(node, label):
    """A coordinate's text (autitc, type 1): (text bytes, status)."""
    fn = _function(library()._cdll, "autitc",
                   [_IP, _ints_out(1), ctypes.c_char_p, _INT, _IP])
    coord = np.array([node, label], np.int32)
    buf = ctypes.create_string_buffer(20)
    status = _INT(0)
    with LOCK:
        fn(ctypes.byref(_INT(1)), coord, buf, 20, ctypes.byref(status))
    return buf.raw, status.value


def _function(cdll, name, argtypes, restype=None):
    fn = cdll[name]
    fn.argtypes = argtypes
    fn.restype = restype
    return fn
# --- end of catalogue calls ----------------------------------------------
