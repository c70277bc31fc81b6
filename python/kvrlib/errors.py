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


class TruncatedFileWarning(KvrWarning):
    """A file opened for reading ends before the blocks its header counts:
    the records that lie inside it are served (len, listing, lookup), the
    others cannot be read; kvrlib.salvage copies the served ones into a
    sound file."""


# The exception class of each status; the sentences are the library's
# (kvrh_status_sentence), so that Python says what kvr and every other host
# say.  The record file service's results, as block transfers pass them on
# and open and create report them plus OPEN_STATUS_OFFSET:
_SERVICE = {
    ServiceStatus.NO_SUCH_FILE: FileNotFound,
    ServiceStatus.UNIT_IN_USE: TransferError,
    ServiceStatus.UNIT_NOT_OPEN: TransferError,
    ServiceStatus.IO_ERROR: TransferError,
    ServiceStatus.READ_ONLY: TransferError,
    ServiceStatus.PAST_END: TransferError,
    ServiceStatus.EXISTS: FileExists,
    ServiceStatus.BAD_REQUEST: TransferError,
    ServiceStatus.NO_ACCESS: TransferError,
    ServiceStatus.OUT_OF_MEMORY: TransferError,
    ServiceStatus.LOCKED: FileLocked,
}

# The statuses of the library's routines.
_STATUS = {
    Status.TRANSFER_FAILED: TransferError,
    Status.DIRECTORY_WRITE_FAILED: TransferError,
    Status.NO_IMAGE_ENTRY: ImageError,
    Status.OPEN_FOR_WRITING_ELSEWHERE: FileLocked,
    Status.OTHER_BYTE_ORDER: VersionError,
    Status.NEWER_SERIES: VersionError,
    Status.STAMP_CHANGED: StampChanged,
    Status.NO_FREE_SLOT: TooManyFiles,
    Status.BAD_ARGUMENT: InvalidArgument,
    Status.OTHER_FILE_TYPE: WrongFileType,
    Status.NOT_KVR_HEADER: NotKvrFile,
    Status.OLDER_SERIES: VersionError,
    Status.OPENED_FROM_DISK: KvrError,
    Status.NO_RECORD: RecordNotFound,
    Status.RECORD_EXISTS: RecordExists,
    Status.UNIT_NOT_OPEN: UnitNotOpen,
    Status.BAD_SETTINGS: SettingsError,
    Status.IMAGE_TOO_SMALL: ImageError,
    Status.DIRECTORY_NOT_LOADED: ImageError,
    Status.NO_IMAGE_MEMORY: ImageError,
    Status.IMAGE_TABLE_FAILED: ImageError,
    Status.PROTECTED: FileProtected,
    Status.NEGATIVE_NODE: BadCoordinate,
    Status.COORDINATE_TOO_LONG: BadCoordinate,
    Status.FREE_FORMAT_FAILED: KvrError,
    Status.FREE_FORMAT_FAILED_MODE1: KvrError,
    Status.REFUSED: HeaderMismatch,
    Status.NOT_MATRIX_RECORD: KvrError,
    Status.NO_FIELD_2062: KvrError,
    Status.OLDER_LEVEL: VersionError,
    Status.STEP_NOT_POSITIVE: BadHeaderField,
    Status.TIME_STAMP_RANGE: BadHeaderField,
}

_OPEN_ROUTINES = ("kvropn", "kvropo")
_TRANSFER_ROUTINES = ("rdblk", "wtblk", "rdblks", "wtblks", "rddir", "wtdir",
                      "drrd", "drwt")


def sentence_of(status, routine=None):
    """The library's sentence for a status that routine reported."""
    from . import _calls
    source = (_calls.FROM_OPEN if routine in _OPEN_ROUTINES else
              _calls.FROM_TRANSFER if routine in _TRANSFER_ROUTINES else
              _calls.FROM_ROUTINE)
    return _calls.status_sentence(int(status), source)


def field_rule(field):
    """The rule header field keeps, as a sentence."""
    return sentence_of(FIELD_STATUS_BASE - field)


def _class_of(status, routine):
    """The exception class of a nonzero status of routine."""
    if routine in _OPEN_ROUTINES and status - OPEN_STATUS_OFFSET in _SERVICE:
        return _SERVICE[status - OPEN_STATUS_OFFSET]
    if status in _STATUS:
        return _STATUS[status]
    if FIELD_STATUS_BASE - 9999 <= status < FIELD_STATUS_BASE:
        return BadHeaderField
    if status in _SERVICE:
        return _SERVICE[status]
    if status > 0:
        return TransferError
    return KvrError


def _describe(status, routine):
    """The exception class and sentence of a nonzero status of routine; a
    field status names its field."""
    text = sentence_of(status, routine)
    if FIELD_STATUS_BASE - 9999 <= status < FIELD_STATUS_BASE and \
            status not in _STATUS:
        text = "field %d: %s" % (FIELD_STATUS_BASE - status, text)
    return _class_of(status, routine), text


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
