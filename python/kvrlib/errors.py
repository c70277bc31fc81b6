"""Errors: every nonzero status of the library becomes a KvrError.

Each exception carries the status (``.status``), the routine that reported
it (``.routine``) and a plain sentence.  The subclasses also derive from the
matching built-in exception where one fits (RecordNotFound is a KeyError,
FileNotFound a FileNotFoundError, BadHeaderField a ValueError), so that
ordinary Python code can catch them without knowing this package.

Errors that the package itself finds before calling the library (a damaged
directory that would ask for an unbounded array, for example) are KvrError
instances with ``status`` None.

``Status`` and ``ServiceStatus`` name the status values under the names of
kvrlib.h (without the ``KVR_`` and ``KVR_RF_`` prefixes); the tables below
are keyed by them.
"""

import enum


class Status(enum.IntEnum):
    """The statuses of the library's routines (enum kvr_status)."""

    OK = 0
    TRANSFER_FAILED = 1
    DIRECTORY_WRITE_FAILED = 2
    NO_IMAGE_ENTRY = 5
    OPEN_FOR_WRITING_ELSEWHERE = 18
    OTHER_BYTE_ORDER = 19
    NEWER_SERIES = 20
    STAMP_CHANGED = 26
    NO_FREE_SLOT = 40
    BAD_ARGUMENT = -1
    OTHER_FILE_TYPE = -2
    NOT_KVR_HEADER = -3
    OLDER_SERIES = -4
    OPENED_FROM_DISK = -5
    NO_RECORD = -6
    RECORD_EXISTS = -7
    UNIT_NOT_OPEN = -8
    BAD_SETTINGS = -10
    IMAGE_TOO_SMALL = -11
    DIRECTORY_NOT_LOADED = -12
    NO_IMAGE_MEMORY = -13
    IMAGE_TABLE_FAILED = -15
    PROTECTED = -22
    NEGATIVE_NODE = -25
    COORDINATE_TOO_LONG = -26
    FREE_FORMAT_FAILED = -27
    FREE_FORMAT_FAILED_MODE1 = -28
    REFUSED = -29
    NOT_MATRIX_RECORD = -30
    NO_FIELD_2062 = -31
    OLDER_LEVEL = -1000
    STEP_NOT_POSITIVE = -10071
    TIME_STAMP_RANGE = -12050


class ServiceStatus(enum.IntEnum):
    """The record file service's results (enum kvr_service_status)."""

    OK = 0
    NO_SUCH_FILE = 1
    UNIT_IN_USE = 2
    UNIT_NOT_OPEN = 3
    IO_ERROR = 4
    READ_ONLY = 5
    PAST_END = 7
    EXISTS = 8
    BAD_REQUEST = 9
    NO_ACCESS = 10
    OUT_OF_MEMORY = 11
    LOCKED = 12


# kvropn and kvropo report the service's results plus this offset.
OPEN_STATUS_OFFSET = 6
# A header field value that breaks its rule: FIELD_STATUS_BASE - field.
FIELD_STATUS_BASE = -10000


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


class NotKvrFile(KvrError, OSError):
    """Status -3: block 1 is not a KVR file header."""


class VersionError(KvrError):
    """Statuses -4, -1000 and 20: written by a version this one refuses."""


class RecordNotFound(KvrError, KeyError):
    """Status -6: no matching record."""


class AmbiguousRecord(KvrError, KeyError):
    """Two coordinates that name records of several function kinds, asked
    for without saying which kind: ``records`` holds them (the ones of the
    pair, in number order), and the message lists their kinds."""

    def __init__(self, message, records=()):
        super().__init__(message)
        self.records = list(records)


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


class TooManyFiles(KvrError, OSError):
    """Status 40: no free unit slot (100 files are open)."""


class FileNotFound(KvrError, FileNotFoundError):
    """Opening: the file does not exist."""


class FileExists(KvrError, FileExistsError):
    """Creating: a file of that name exists already."""


class TransferError(KvrError, OSError):
    """Positive statuses of block transfer and the record file service."""


class FileLocked(KvrError, OSError):
    """Status 18 (and 12 from a write): another open of the file, in this
    process or another, holds it for writing; one writer at a time."""


class DamagedFile(KvrError, OSError):
    """A structure of the file that the package will not trust (status None)."""


class TruncatedFile(DamagedFile):
    """The file ends before the blocks its header or a record counts on."""


class TextError(KvrError, ValueError):
    """A text the file cannot hold: a character outside Latin-1, or more
    characters than its field has room for.  ``.field`` names the field
    (a field number, or an attribute such as "title")."""

    def __init__(self, message, field=None):
        super().__init__(message)
        self.field = field


class KvrWarning(UserWarning):
    """Something the package did that the caller may not expect: a text
    cut to its field, a file that ends early."""


# The record file service's results (open and create report them plus
# OPEN_STATUS_OFFSET).
_SERVICE = {
    ServiceStatus.NO_SUCH_FILE: (FileNotFound, "no such file"),
    ServiceStatus.UNIT_IN_USE:
        (TransferError, "the unit number names an open file already"),
    ServiceStatus.UNIT_NOT_OPEN:
        (TransferError, "the unit number names no open file"),
    ServiceStatus.IO_ERROR:
        (TransferError, "the operating system reported an input or output "
                        "error"),
    ServiceStatus.READ_ONLY:
        (TransferError, "the file is open for reading only"),
    ServiceStatus.PAST_END:
        (TransferError, "a read went past the end of the file"),
    ServiceStatus.EXISTS: (FileExists, "a file of that name exists already"),
    ServiceStatus.BAD_REQUEST:
        (TransferError, "the record file service refused the request"),
    ServiceStatus.NO_ACCESS: (TransferError, "access to the file was denied"),
    ServiceStatus.OUT_OF_MEMORY:
        (TransferError, "the record file service ran out of memory"),
    ServiceStatus.LOCKED:
        (FileLocked, "the file is open for writing elsewhere"),
}

# Keyed by the status names; the service's results that block transfers
# pass on unchanged stand under ServiceStatus's names.
_STATUS = {
    Status.TRANSFER_FAILED:
        (TransferError, "a block transfer failed, or a header or directory "
                        "block could not be read"),
    Status.DIRECTORY_WRITE_FAILED:
        (TransferError, "a directory or header block could not be written, "
                        "or the file could not be extended"),
    ServiceStatus.UNIT_NOT_OPEN: _SERVICE[ServiceStatus.UNIT_NOT_OPEN],
    ServiceStatus.IO_ERROR: _SERVICE[ServiceStatus.IO_ERROR],
    Status.NO_IMAGE_ENTRY:
        (ImageError, "the unit has no memory image, or the file is open for "
                     "reading only"),
    ServiceStatus.PAST_END: _SERVICE[ServiceStatus.PAST_END],
    ServiceStatus.BAD_REQUEST: _SERVICE[ServiceStatus.BAD_REQUEST],
    ServiceStatus.NO_ACCESS: _SERVICE[ServiceStatus.NO_ACCESS],
    ServiceStatus.OUT_OF_MEMORY: _SERVICE[ServiceStatus.OUT_OF_MEMORY],
    ServiceStatus.LOCKED: _SERVICE[ServiceStatus.LOCKED],
    Status.OPEN_FOR_WRITING_ELSEWHERE: _SERVICE[ServiceStatus.LOCKED],
    Status.OTHER_BYTE_ORDER:
        (VersionError, "the header is in the other byte order"),
    Status.NEWER_SERIES:
        (VersionError, "the file was written by a newer version of another "
                       "series"),
    Status.STAMP_CHANGED:
        (StampChanged, "the file header was changed elsewhere since the file "
                       "was opened"),
    Status.NO_FREE_SLOT:
        (TooManyFiles, "no free unit slot: 100 files are open"),
    Status.BAD_ARGUMENT:
        (InvalidArgument, "an argument is out of range, or a field number is "
                          "not offered"),
    Status.OTHER_FILE_TYPE:
        (WrongFileType, "the file is of another file type"),
    Status.NOT_KVR_HEADER: (NotKvrFile, "block 1 is not a KVR file header"),
    Status.OLDER_SERIES:
        (VersionError, "the file was written by an older version of another "
                       "series"),
    Status.OPENED_FROM_DISK:
        (KvrError, "an existing file was opened from disk"),
    Status.NO_RECORD: (RecordNotFound, "no matching record"),
    Status.RECORD_EXISTS:
        (RecordExists, "a record with this number exists already"),
    Status.UNIT_NOT_OPEN: (UnitNotOpen, "the unit is not open"),
    Status.BAD_SETTINGS:
        (SettingsError, "the block or directory settings differ from 128, 15 "
                        "and 8"),
    Status.IMAGE_TOO_SMALL:
        (ImageError, "the directory has more blocks than the file's memory "
                     "image holds"),
    Status.DIRECTORY_NOT_LOADED:
        (ImageError, "the memory image does not hold the directory"),
    Status.NO_IMAGE_MEMORY:
        (ImageError, "memory for the file's image is not available"),
    Status.IMAGE_TABLE_FAILED:
        (ImageError, "the image table could not be created or grown"),
    Status.PROTECTED:
        (FileProtected, "the file is protected: no record may be written"),
    Status.NEGATIVE_NODE:
        (BadCoordinate, "a coordinate has a negative node number"),
    Status.COORDINATE_TOO_LONG:
        (BadCoordinate, "a coordinate's text is longer than its buffer"),
    Status.FREE_FORMAT_FAILED:
        (KvrError, "a free-format number could not be read"),
    Status.FREE_FORMAT_FAILED_MODE1:
        (KvrError, "a free-format number could not be read"),
    Status.REFUSED:
        (HeaderMismatch, "the header given differs from the stored record's, "
                         "or the run does not fit the record"),
    Status.NOT_MATRIX_RECORD: (KvrError, "the record is not a matrix record"),
    Status.NO_FIELD_2062:
        (KvrError, "field 2062 is not offered for this matrix record"),
    Status.OLDER_LEVEL:
        (VersionError, "the file was written by an older level of this "
                       "library's series"),
    Status.STEP_NOT_POSITIVE:
        (BadHeaderField, "spacing code 1 needs a step (field 1002) greater "
                         "than 0"),
    Status.TIME_STAMP_RANGE:
        (BadHeaderField, "a time stamp value or text is out of range"),
}

_OPEN_ROUTINES = ("kvropn", "kvropo")

_CHARACTERISTIC_RULES = {
    0: "its quantity code must be 0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 13 or 15 "
       "to 36",
    1: "its variant must be 0 to 3",
}

# The rule each header field keeps, for the statuses FIELD_STATUS_BASE -
# field.
FIELD_RULES = {
    2: "the version must not be negative",
    5: "the set number must not be negative",
    6: "the measurement number must not be negative",
    51: "the function kind must be a code from 0 to 36",
    52: "the node of the first coordinate must not be negative",
    53: "the direction of the first coordinate must be a direction label",
    55: "the node of the second coordinate must not be negative",
    56: "the direction of the second coordinate must be a direction label",
    59: "field 59 must be a code from 0 to 4",
    60: "the data type must be 2 (real), 5 (complex) or 7 (real pairs)",
    61: "field 61 must be a code from 0 to 4",
    62: "field 62 must be a code from 0 to 6",
    63: "field 63 must be a code from 0 to 3",
    64: "field 64 must be a code from 0 to 3",
    65: "the spacing code must be 0, 1 or 2",
    66: "number of values must be at least 1",
    67: "field 67 must not be negative",
    68: "field 68 must be a code from 0 to 4",
    2050: "a time stamp is DDD:HH:MM:SS with days 0 to 365, hours up to 23, "
          "minutes and seconds up to 59 and a fraction below 1",
}
for _first, _role in ((701, "abscissa"), (751, "ordinate"),
                      (801, "ordinate's denominator"), (851, "z axis")):
    for _offset, _rule in _CHARACTERISTIC_RULES.items():
        FIELD_RULES[_first + _offset] = "the %s characteristic: %s" % (
            _role, _rule)


def field_rule(field):
    """The rule header field keeps, as a sentence."""
    return FIELD_RULES.get(field, "the value of header field %d breaks its "
                                  "rule" % field)


def _describe(status, routine):
    """The exception class and sentence of a nonzero status of routine."""
    if routine in _OPEN_ROUTINES and status - OPEN_STATUS_OFFSET in _SERVICE:
        return _SERVICE[status - OPEN_STATUS_OFFSET]
    if status in _STATUS:
        return _STATUS[status]
    if status < FIELD_STATUS_BASE:
        field = FIELD_STATUS_BASE - status
        return BadHeaderField, "field %d: %s" % (field, field_rule(field))
    if status > 0:
        return TransferError, "the record file service reported a failure"
    return KvrError, "the library reported a failure"


def error(status, routine, context=None, sentence=None):
    """The KvrError for a nonzero status; context names what was at stake."""
    status = int(status)
    cls, text = _describe(status, routine)
    if sentence is not None:
        text = sentence
    if context:
        text = "%s: %s" % (context, text)
    message = "%s (%s, status %d)" % (text, routine, status)
    if cls is BadHeaderField:
        field = (FIELD_STATUS_BASE - status if status < FIELD_STATUS_BASE
                 else None)
        return cls(message, status, routine, field=field)
    return cls(message, status, routine)


def check(status, routine, context=None, sentence=None):
    """Raises the KvrError of status unless it is 0."""
    if status != 0:
        raise error(status, routine, context, sentence)
