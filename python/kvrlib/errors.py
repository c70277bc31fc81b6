"""Errors: every nonzero status of the library becomes a KvrError.

Each exception carries the status (``.status``), the routine that reported
it (``.routine``) and a plain sentence.  The subclasses also derive from the
matching built-in exception where one fits (RecordNotFound is a KeyError,
FileNotFound a FileNotFoundError, BadHeaderField a ValueError), so that
ordinary Python code can catch them without knowing this package.

Errors that the package itself finds before calling the library (a damaged
directory that would ask for an unbounded array, for example) are KvrError
instances with ``status`` None.
"""


class KvrError(Exception):
    """A status reported by libkvrlib, or a fault found by the package."""

    def __init__(self, message, status=None, routine=None):
        super().__init__(message)
        self.message = message
        self.status = status
        self.routine = routine

    def __str__(self):
        return self.message


class InvalidArgument(KvrError, ValueError):
    """Status -1: an argument out of range or a field number not offered."""


class WrongFileType(KvrError):
    """Status -2: the file is of another file type."""


class NotKvrFile(KvrError):
    """Status -3: block 1 is not a KVR file header."""


class VersionError(KvrError):
    """Statuses -4, -1000 and 20: written by a version this one refuses."""


class RecordNotFound(KvrError, KeyError):
    """Status -6: no matching record."""


class RecordExists(KvrError):
    """Status -7: a record with that number exists already."""


class UnitNotOpen(KvrError):
    """Status -8: the unit is not open (the file was closed)."""


class SettingsError(KvrError):
    """Status -10: the block or directory settings are not 128, 15, 8."""


class ImageError(KvrError):
    """Statuses 5, -11, -12, -13, -15: the file's memory image."""


class FileProtected(KvrError, PermissionError):
    """Status -22: the file is protected; no record may be written."""


class BadCoordinate(KvrError, ValueError):
    """Statuses -25 and -26: a coordinate cannot be put into text."""


class HeaderMismatch(KvrError):
    """Status -29: a run of values whose header differs from the stored one."""


class BadHeaderField(KvrError, ValueError):
    """Statuses -10000 - field: a header field value breaks its rule.

    ``.field`` is the field number (2050 for a time stamp out of range, 71
    for a step that spacing code 1 refuses)."""

    def __init__(self, message, status=None, routine=None, field=None):
        super().__init__(message, status, routine)
        self.field = field


class StampChanged(KvrError):
    """Status 26: the file header changed since the file was opened."""


class TooManyFiles(KvrError):
    """Status 40: no free unit slot (100 files are open)."""


class FileNotFound(KvrError, FileNotFoundError):
    """Opening: the file does not exist."""


class FileExists(KvrError, FileExistsError):
    """Creating: a file of that name exists already."""


class TransferError(KvrError, OSError):
    """Positive statuses of block transfer and the record file service."""


class DamagedFile(KvrError):
    """A structure of the file that the package will not trust (status None)."""


# The record file service's results (open and create report them + 6).
_SERVICE = {
    1: (FileNotFound, "no such file"),
    2: (TransferError, "the unit number names an open file already"),
    3: (TransferError, "the unit number names no open file"),
    4: (TransferError, "the operating system reported an input or output error"),
    5: (TransferError, "the file is open for reading only"),
    7: (TransferError, "a read went past the end of the file"),
    8: (FileExists, "a file of that name exists already"),
    9: (TransferError, "the record file service refused the request"),
    10: (TransferError, "access to the file was denied"),
    11: (TransferError, "the record file service ran out of memory"),
}

_STATUS = {
    1: (TransferError, "a block transfer failed, or a header or directory "
                       "block could not be read"),
    2: (TransferError, "a directory or header block could not be written, "
                       "or the file could not be extended"),
    3: _SERVICE[3],
    4: _SERVICE[4],
    5: (ImageError, "the unit has no memory image, or the file is open for "
                    "reading only"),
    7: _SERVICE[7],
    9: _SERVICE[9],
    10: _SERVICE[10],
    11: _SERVICE[11],
    19: (VersionError, "the header is in the other byte order"),
    20: (VersionError, "the file was written by a newer version of another "
                       "series"),
    26: (StampChanged, "the file header was changed elsewhere since the file "
                       "was opened"),
    40: (TooManyFiles, "no free unit slot: 100 files are open"),
    -1: (InvalidArgument, "an argument is out of range, or a field number is "
                          "not offered"),
    -2: (WrongFileType, "the file is of another file type"),
    -3: (NotKvrFile, "block 1 is not a KVR file header"),
    -4: (VersionError, "the file was written by an older version of another "
                       "series"),
    -6: (RecordNotFound, "no matching record"),
    -7: (RecordExists, "a record with this number exists already"),
    -8: (UnitNotOpen, "the unit is not open"),
    -10: (SettingsError, "the block or directory settings differ from 128, "
                         "15 and 8"),
    -11: (ImageError, "the directory has more blocks than the file's memory "
                      "image holds"),
    -12: (ImageError, "the memory image does not hold the directory"),
    -13: (ImageError, "memory for the file's image is not available"),
    -15: (ImageError, "the image table could not be created or grown"),
    -22: (FileProtected, "the file is protected: no record may be written"),
    -25: (BadCoordinate, "a coordinate has a negative node number"),
    -26: (BadCoordinate, "a coordinate's text is longer than its buffer"),
    -27: (KvrError, "a free-format number could not be read"),
    -28: (KvrError, "a free-format number could not be read"),
    -29: (HeaderMismatch, "the header given differs from the stored "
                          "record's, or the run does not fit the record"),
    -30: (KvrError, "the record is not a matrix record"),
    -31: (KvrError, "field 2062 is not offered for this matrix record"),
    -1000: (VersionError, "the file was written by an older level of this "
                          "library's series"),
    -10071: (BadHeaderField, "spacing code 1 needs a step (field 1002) "
                             "greater than 0"),
    -12050: (BadHeaderField, "a time stamp value or text is out of range"),
}

_OPEN_ROUTINES = ("kvropn", "kvropo")


def _describe(status, routine):
    """The exception class and sentence of a nonzero status of routine."""
    if routine in _OPEN_ROUTINES and status - 6 in _SERVICE:
        return _SERVICE[status - 6]
    if status in _STATUS:
        return _STATUS[status]
    if status < -10000:
        return BadHeaderField, ("the value of header field %d breaks its rule"
                                % (-10000 - status))
    if status > 0:
        return TransferError, "the record file service reported a failure"
    return KvrError, "the library reported a failure"


def error(status, routine, context=None, sentence=None):
    """The KvrError for a nonzero status; context names what was at stake."""
    cls, text = _describe(status, routine)
    if sentence is not None:
        text = sentence
    if context:
        text = "%s: %s" % (context, text)
    message = "%s (%s, status %d)" % (text, routine, status)
    if cls is BadHeaderField:
        field = -10000 - status if status < -10000 else None
        return cls(message, status, routine, field=field)
    return cls(message, status, routine)


def check(status, routine, context=None, sentence=None):
    """Raises the KvrError of status unless it is 0."""
    if status != 0:
        raise error(status, routine, context, sentence)
