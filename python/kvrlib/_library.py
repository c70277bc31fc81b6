"""Finding and loading libkvrlib.so, and the prototypes of its routines.

The library keeps all of its state in global variables and must not be
entered by two threads at once, so every call of the package goes through
``LOCK``.  One library is loaded per process: its unit table is shared by
every file the package opens.
"""

import ctypes
import ctypes.util
import os
import pathlib
import threading

LOCK = threading.RLock()

# Words per block, directory entries per block, words per entry.
BLOCK_WORDS = 128
ENTRY_WORDS = 8
ENTRIES_PER_BLOCK = 15
UNIT_SLOTS = 100

_P = ctypes.c_void_p
_I = ctypes.c_int
_S = ctypes.c_char_p

# name: (argument types, result type), as include/kvrlib.h declares them.
_PROTOTYPES = {
    "kvrnci": ([], None),
    "kvropn": ([_P, _P, _S, _P], None),
    "kvropo": ([_P, _P, _S, _P], None),
    "kvrclo": ([_P, _S, _P], None),
    "kvrrfc": ([_P, _P, _P, _P, _I, _P], None),
    "kvrrfi": ([_P, _P, _P, _P, _P], None),
    "kvrstc": ([_P, _P, _S, _I, _P], None),
    "kvrsti": ([_P, _P, _P, _P, _P], None),
    "rdblk": ([_P, _P, _P, _P, _P], None),
    "ifmsiz": ([_P, _P, _P], _I),
    "kvrloc": ([_P] * 7, None),
    "kvrdir": ([_P] * 7, None),
    "kvrfuw": ([_P] * 9, None),
    "kvrfuv": ([_P] * 5, None),
    "kvrfuvn": ([_P] * 9, None),
    "kvrfuh": ([_P] * 5, None),
    "kvrfud": ([_P, _P], None),
    "agtfui": ([_P] * 5, None),
    "aptfui": ([_P] * 5, None),
    "agtfur": ([_P] * 5, None),
    "aptfur": ([_P] * 5, None),
    "aptfuc": ([_P, _P, _P, _S, _P, _P], None),
    "kvrgtc": ([_P] * 7 + [_I], None),
    "autitc": ([_P, _P, _P, _I, _P], None),
    "crtrig": ([_P] * 8, None),
    "host_free": ([_P], None),
}

_FAST = ("kvrfuh", "kvrfuv")

_STANDARD_NAMES = ("libkvrlib.so.4", "libkvrlib.so")


class Library:
    """The loaded library: its routines as attributes, its unit table."""

    def __init__(self, cdll, path):
        self.path = path
        self._cdll = cdll
        for name, (argtypes, restype) in _PROTOTYPES.items():
            fn = getattr(cdll, name)
            fn.argtypes = argtypes
            fn.restype = restype
            setattr(self, name, fn)
        # The value reads without argument conversion: every argument the
        # package passes them is a ctypes object already, and the calls are
        # made once a record.
        self.fast = {}
        for name in _FAST:
            fn = cdll[name]
            fn.restype = None
            self.fast[name] = fn
        with LOCK:
            self.kvrnci()
        self.version = tuple((ctypes.c_int * 3).in_dll(cdll, "Xipver"))
        if self.version[0] != 4:
            raise OSError("%s is libkvrlib %d.%d.%d; this package needs 4.x"
                          % ((path,) + self.version))
        self._swap = (ctypes.c_int * UNIT_SLOTS).in_dll(cdll, "Xkvrswp")
        self._check_sizes()

    def _check_sizes(self):
        """The package sizes the arrays that receive element data itself;
        they must hold exactly what the library reads (ifmsiz)."""
        from .values import words_per_value
        one = ctypes.c_int(1)
        for data_type in range(10):
            for spacing in range(4):
                d, s = ctypes.c_int(data_type), ctypes.c_int(spacing)
                words = self.ifmsiz(ctypes.byref(d), ctypes.byref(s),
                                    ctypes.byref(one))
                if words != words_per_value(data_type, spacing):
                    raise OSError("%s sizes values of data type %d, spacing "
                                  "code %d otherwise than this package"
                                  % (self.path, data_type, spacing))

    def _unit_table(self):
        address = ctypes.c_void_p.in_dll(self._cdll, "kvrlun").value
        return (ctypes.c_int * UNIT_SLOTS).from_address(address)

    def units_in_use(self):
        """Unit numbers of the unit table's occupied slots."""
        return {u for u in self._unit_table() if u >= 0}

    def swapped(self, unit):
        """True when unit's file is held in the other byte order."""
        for slot, u in enumerate(self._unit_table()):
            if u == unit:
                return bool(self._swap[slot])
        return False


_loaded = None


def _build_tree_library():
    repository = pathlib.Path(__file__).resolve().parents[2]
    return repository / "build" / "libkvrlib.so"


def _candidates(path):
    """Where to look, in order: the given path or KVRLIB_LIBRARY alone when
    either is set, else the build tree and then the installed names."""
    if path is not None:
        return [str(path)], True
    env = os.environ.get("KVRLIB_LIBRARY")
    if env:
        return [env], True
    found = [str(_build_tree_library())] if _build_tree_library().exists() else []
    installed = ctypes.util.find_library("kvrlib")
    if installed:
        found.append(installed)
    found.extend(_STANDARD_NAMES)
    return found, False


def load(path=None):
    """Loads libkvrlib (once per process) and returns it.

    path, or else the KVRLIB_LIBRARY environment variable, names the shared
    library to use; without either the package takes build/libkvrlib.so of
    its repository when it was built, and otherwise the installed library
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
                cdll = ctypes.CDLL(candidate)
            except OSError as e:
                failures.append("%s (%s)" % (candidate, e))
                if explicit:
                    break
                continue
            _loaded = Library(cdll, candidate)
            return _loaded
        raise OSError("libkvrlib could not be loaded; tried: "
                      + "; ".join(failures))


def library():
    """The loaded library, loading it by the default search if need be."""
    return _loaded if _loaded is not None else load()


def _same_file(a, b):
    try:
        return os.path.samefile(a, b)
    except OSError:
        return str(a) == str(b)
