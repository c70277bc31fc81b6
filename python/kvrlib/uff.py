"""UFF data sets 58 and 58b to and from KVR function files.

    import kvrlib.uff
    done = kvrlib.uff.import_file("run.uff", "run.afu")
    print(done.converted, done.refused, done.rounded, done.largest_change)
    for sentence in done.refusals:
        print(sentence)
    kvrlib.uff.export_file("run.afu", "copy.uff", binary=True)

The conversion is libkvruff's (the converter of the kvr command as well);
this module only calls it.  A data set or record that cannot be converted
is refused and the rest converted: refusals come back in the result, they
raise nothing.  An input that cannot be read, an output that cannot be
written, a library failure or a bad argument raise UffError (an OSError or
ValueError as fits).
"""

import os

from . import _uff_calls as _c
from .errors import KvrError

__all__ = ["import_file", "export_file", "UffResult", "UffError",
           "UffReadError", "UffWriteError", "UffArgumentError",
           "UffLibraryError"]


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


def import_file(uff_path, kvr_path, keep_units=False):
    """Imports every data set 58 and 58b of uff_path (a path, or a list of
    paths read in order) into the function file kvr_path, created when
    missing and extended otherwise.  Values in other units (data set 164)
    are converted to SI, unless keep_units keeps them and records their
    system in the KVR file.  A header (151) gives the file's title, text
    and short texts.  Returns a UffResult."""
    if isinstance(uff_path, (str, bytes, os.PathLike)):
        paths = [uff_path]
    else:
        paths = list(uff_path)
    for p in paths:
        if not os.path.exists(p):
            raise FileNotFoundError("no UFF file %s" % os.fsdecode(p))
    return _finish(*_c.import_files(paths, kvr_path, keep_units))


def export_file(kvr_path, uff_path, binary=False, single=False, records=None):
    """Exports the function records of kvr_path into uff_path (created or
    replaced), one data set 58 each: ASCII with 13 digits by default, so
    that every float32 value reads back exactly; binary=True writes 58b in
    this machine's byte order, single=True ASCII with 6 digits.  records,
    a pair (first, last) of record numbers, exports only those.  Returns a
    UffResult."""
    if not os.path.exists(kvr_path):
        raise FileNotFoundError("no KVR file %s" % os.fsdecode(kvr_path))
    if binary and single:
        raise ValueError("binary and single exclude each other")
    form = _c.BINARY if binary else _c.ASCII_SINGLE if single else _c.ASCII_DOUBLE
    first, last = (0, 0) if records is None else (int(records[0]), int(records[1]))
    return _finish(*_c.export_file(kvr_path, uff_path, form, first, last))
