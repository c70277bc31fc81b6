"""The calls of libkvrsalvage (kvrsalvage.h), typed; the salvage library is
found beside the loaded libkvrlib, or as installed."""
import ctypes
import os
import threading

from . import _loader
from ._calls import LOCK, library

_NOTE = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                         ctypes.c_char_p)


class Result(ctypes.Structure):
    """struct kvrs_result."""
    _fields_ = [
        ("file_bytes", ctypes.c_longlong),
        ("file_blocks", ctypes.c_longlong),
        ("header_sound", ctypes.c_int),
        ("header_last_block", ctypes.c_int),
        ("header_records", ctypes.c_int),
        ("truncated", ctypes.c_int),
        ("chain_sound", ctypes.c_int),
        ("recovered", ctypes.c_int),
        ("left_out", ctypes.c_int),
        ("library_status", ctypes.c_int),
    ]


SOURCE_UNREADABLE = -31001
NOT_FUNCTION_FILE = -31002
DESTINATION_EXISTS = -31003
DESTINATION_FAILED = -31004

_loaded = None
_load_lock = threading.Lock()


def _salvage_library():
    global _loaded
    with _load_lock:
        if _loaded is None:
            kvr = library()
            failures = []
            for candidate in _loader.beside(kvr.path, "kvrsalvage"):
                try:
                    cdll = _loader.open_library(candidate, ctypes.CDLL)
                    break
                except OSError as e:
                    failures.append("%s (%s)" % (candidate, e))
            else:
                raise OSError("libkvrsalvage could not be loaded; tried: "
                              + "; ".join(failures))
            fn = cdll.kvrs_salvage
            fn.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int,
                           ctypes.POINTER(Result), _NOTE, ctypes.c_void_p]
            fn.restype = ctypes.c_int
            cdll.kvrs_truncation.argtypes = [ctypes.c_char_p, ctypes.c_char_p,
                                             ctypes.c_int]
            cdll.kvrs_truncation.restype = ctypes.c_int
            cdll.kvrs_strerror.argtypes = [ctypes.c_int]
            cdll.kvrs_strerror.restype = ctypes.c_char_p
            _loaded = cdll
        return _loaded


def kvrs_truncation(path):
    """The sentence that describes the file path as truncated, or None when
    it is not (or cannot be read)."""
    fn = _salvage_library().kvrs_truncation
    name = os.fsencode(path)
    if b"\0" in name:
        return None
    n = fn(name, None, 0)
    if n <= 0:
        return None
    text = ctypes.create_string_buffer(n + 1)
    if fn(name, text, n + 1) <= 0:
        return None
    return text.value.decode("utf-8", "replace")


def kvrs_strerror(status):
    """libkvrsalvage's sentence for a status of its calls."""
    return _salvage_library().kvrs_strerror(status).decode("utf-8", "replace")


def kvrs_salvage(source, destination):
    """(status, Result, [(record number, first block, why)])."""
    fn = _salvage_library().kvrs_salvage
    notes = []

    def note(_context, number, block, why):
        notes.append((number, block, why.decode("utf-8", "replace")))

    callback = _NOTE(note)
    result = Result()
    with LOCK:
        status = fn(os.fsencode(source), os.fsencode(destination), 0,
                    ctypes.byref(result), callback, None)
    return status, result, notes
