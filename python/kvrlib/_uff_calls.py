"""The calls into libkvruff, the UFF converter: loading it beside
libkvrlib, and its two routines.

libkvruff links libkvrlib and shares its state (its unit table above all),
so it is loaded from the directory of the libkvrlib this package loaded,
and its calls hold the same ``LOCK`` as every call of the package.
KVRUFF_LIBRARY names another file.
"""

import ctypes
import os
import pathlib

import numpy as np

from . import _loader
from ._calls import LOCK, library


MESSAGE_REFUSED = 1
MESSAGE_CHANGED = 2
MESSAGE_NOTE = 3

ASCII_DOUBLE = 0
ASCII_SINGLE = 1
BINARY = 2

OK = 0
REFUSED = 1
DAMAGED = 2
READ_FAILED = 3
WRITE_FAILED = 4
LIBRARY_FAILED = 5
BAD_ARGUMENT = 6
NO_MEMORY = 7
UNITS_REFUSED = 8
UNITS_DIFFER = 9

_MESSAGE_FN = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int,
                               ctypes.c_char_p)
_PROGRESS_FN = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int64,
                                ctypes.c_int64)


class _Options(ctypes.Structure):
    _fields_ = [("form", ctypes.c_int),
                ("first_record", ctypes.c_int),
                ("last_record", ctypes.c_int),
                ("message", _MESSAGE_FN),
                ("message_context", ctypes.c_void_p),
                ("progress", _PROGRESS_FN),
                ("progress_context", ctypes.c_void_p),
                ("keep_units", ctypes.c_int),
                ("others_path", ctypes.c_char_p),
                ("with_path", ctypes.c_char_p)]


class _Result(ctypes.Structure):
    _fields_ = [("converted", ctypes.c_int64),
                ("skipped", ctypes.c_int64),
                ("refused", ctypes.c_int64),
                ("rounded", ctypes.c_int64),
                ("rounded_sets", ctypes.c_int64),
                ("largest_change", ctypes.c_double),
                ("overflowed", ctypes.c_int64),
                ("changed", ctypes.c_int64),
                ("kvr_status", ctypes.c_int),
                ("message", ctypes.c_char * 512)]


_loaded = None


def _load():
    global _loaded
    with LOCK:
        if _loaded is not None:
            return _loaded
        env = os.environ.get("KVRUFF_LIBRARY")
        candidates = [env] if env else _loader.beside(library().path, "kvruff")
        failures = []
        for candidate in candidates:
            try:
                cdll = _loader.open_library(candidate, ctypes.CDLL)
            except OSError as e:
                failures.append("%s (%s)" % (candidate, e))
                continue
            cdll.kvruff_import.argtypes = [ctypes.c_int,
                                           ctypes.POINTER(ctypes.c_char_p),
                                           ctypes.c_char_p,
                                           ctypes.POINTER(_Options),
                                           ctypes.POINTER(_Result)]
            cdll.kvruff_import.restype = ctypes.c_int
            cdll.kvruff_export.argtypes = [ctypes.c_char_p, ctypes.c_char_p,
                                           ctypes.POINTER(_Options),
                                           ctypes.POINTER(_Result)]
            cdll.kvruff_export.restype = ctypes.c_int
            cdll.kvruff_read_numbers.argtypes = [
                ctypes.c_void_p, ctypes.c_int64, ctypes.c_int, ctypes.c_int,
                ctypes.c_void_p, ctypes.c_int64, ctypes.POINTER(ctypes.c_int64),
                ctypes.POINTER(ctypes.c_int64), ctypes.c_char_p, ctypes.c_int]
            cdll.kvruff_read_numbers.restype = ctypes.c_int
            _loaded = cdll
            return cdll
        raise OSError("libkvruff could not be loaded; tried: "
                      + "; ".join(failures))


def _path(p):
    return None if p is None else os.fsencode(p)


def _options(form, first, last, messages, keep_units=False, others=None, with_file=None):
    def collect(_context, kind, sentence):
        messages.append((kind, sentence.decode("utf-8", "replace")))
    callback = _MESSAGE_FN(collect)
    options = _Options(form, first, last, callback, None, _PROGRESS_FN(), None,
                       1 if keep_units else 0, _path(others), _path(with_file))
    return options, callback


def _fields(result):
    return {name: getattr(result, name) for name, _ in _Result._fields_
            if name != "message"}, result.message.decode("utf-8", "replace")


def import_files(uff_paths, kvr_path, keep_units=False, others=None):
    """kvruff_import: returns (status, the result's fields as a dict, its
    sentence, the messages as (kind, sentence) pairs)."""
    lib = _load()
    names = (ctypes.c_char_p * len(uff_paths))(*[os.fsencode(p) for p in uff_paths])
    messages = []
    options, _keep = _options(ASCII_DOUBLE, 0, 0, messages, keep_units, others)
    result = _Result()
    with LOCK:
        status = lib.kvruff_import(len(uff_paths), names, os.fsencode(kvr_path),
                                   ctypes.byref(options), ctypes.byref(result))
    fields, sentence = _fields(result)
    return status, fields, sentence, messages


def export_file(kvr_path, uff_path, form, first, last, with_file=None):
    """kvruff_export: returns what import_files returns."""
    lib = _load()
    messages = []
    options, _keep = _options(form, first, last, messages, with_file=with_file)
    result = _Result()
    with LOCK:
        status = lib.kvruff_export(os.fsencode(kvr_path), os.fsencode(uff_path),
                                   ctypes.byref(options), ctypes.byref(result))
    fields, sentence = _fields(result)
    return status, fields, sentence, messages


def read_numbers(address, size, begin, ordinate_type, even, count):
    """kvruff_read_numbers over the size bytes at address from byte begin
    on: returns (status, a float64 array of the numbers found, the bytes
    consumed up to and with the closing delimiter line, the sentence)."""
    lib = _load()
    out = np.empty(count, dtype=np.float64)
    found = ctypes.c_int64(0)
    consumed = ctypes.c_int64(0)
    reason = ctypes.create_string_buffer(256)
    status = lib.kvruff_read_numbers(address + begin, size - begin, ordinate_type,
                                     1 if even else 0, out.ctypes.data, count,
                                     ctypes.byref(found), ctypes.byref(consumed),
                                     reason, len(reason))
    return (status, out[:found.value], consumed.value,
            reason.value.decode("utf-8", "replace"))
