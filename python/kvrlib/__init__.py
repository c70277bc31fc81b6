"""Python access to libkvrlib: KVR files of measured test data, with numpy.

    import kvrlib
    with kvrlib.open("run.afu", "w") as f:
        f.title = "Run 1"
        f.write(kvrlib.test_signal("sine", 1e-3, 50, 200, 1024),
                response="1234X+", reference="1Z-", x_quantity="time",
                y_quantity="acceleration", step=1e-3)
    with kvrlib.open("run.afu") as f:
        for record in f.records(response="1234X+"):
            print(record.number, record.coordinate, record.y_quantity,
                  record.x()[:4], record[:4])

The package loads libkvrlib.so with ctypes (see kvrlib.load) and chooses
the unit numbers itself.  Every nonzero status the library reports raises a
kvrlib.KvrError; kvrlib.values documents how element data become arrays.
Calls into the library are serialised: the package may be used from
several threads.
"""

from ._calls import load
from .errors import (AmbiguousRecord, BadCoordinate, BadHeaderField, DamagedFile, FileExists,
                     FileLocked,
                     FileNotFound, FileProtected, HeaderMismatch, ImageError,
                     InvalidArgument, KvrError, NotKvrFile, RecordExists,
                     RecordNotFound, ServiceStatus, SettingsError,
                     StampChanged, Status, TextError, TooManyFiles,
                     TransferError, TruncatedFile, TruncatedFileWarning,
                     KvrWarning,
                     UnitNotOpen, VersionError, WrongFileType)
from .fields import NAMES as FIELD_NAMES
from .catalogue import COLUMNS as CATALOGUE_COLUMNS, catalogue
from .file import File, FileInfo, open
from .record import FieldMap, Record
from .names import Quantity
from .salvage import LeftOut, SalvageReport, salvage
from .signals import test_signal
from . import uff



def to_xarray(catalogue):
    """The records of catalogue rows (kvrlib.catalogue, filtered) read now
    as an xarray DataArray of (record, abscissa), with the path beside
    the record coordinates; they must share one length and abscissa.
    Needs xarray."""
    from .xarray import catalogue_array
    return catalogue_array(catalogue)


def plot(records, ax=None, db=False, part=None):
    """Draws records with matplotlib and returns the Figure (see
    kvrlib.plot.plot).  Needs matplotlib."""
    from .plots import plot as draw
    return draw(records, ax=ax, db=db, part=part)


def __getattr__(name):
    # kvrlib.xarray is imported when first asked for: it needs xarray.
    if name == "xarray":
        import importlib
        return importlib.import_module(".xarray", __name__)
    # The version is the loaded library's (Xipver), read when first asked.
    if name == "__version__":
        from ._calls import library
        return "%d.%d.%d" % library().version
    raise AttributeError("module 'kvrlib' has no attribute %r" % name)


__all__ = [
    "salvage", "SalvageReport", "LeftOut",
    "load", "open", "catalogue", "to_xarray", "plot", "CATALOGUE_COLUMNS", "File", "FileInfo", "Record", "FieldMap", "Quantity", "test_signal",
    "FIELD_NAMES", "KvrError", "AmbiguousRecord", "BadCoordinate", "BadHeaderField",
    "DamagedFile", "FileExists", "FileLocked", "FileNotFound", "FileProtected",
    "HeaderMismatch", "ImageError", "InvalidArgument", "NotKvrFile",
    "RecordExists", "RecordNotFound", "SettingsError", "StampChanged",
    "TooManyFiles", "TransferError", "UnitNotOpen", "VersionError",
    "WrongFileType", "Status", "ServiceStatus", "TextError", "TruncatedFile",
    "KvrWarning", "TruncatedFileWarning",
]
