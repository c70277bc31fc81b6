"""KVR files: opening, attributes, the directory, and writing records."""

import dataclasses
import errno
import io
from typing import TYPE_CHECKING, Iterable, Iterator  # noqa: F401 - in annotations
import os
import sys
import warnings

import numpy as np

from . import _format
from . import _words
from . import fields
from . import values as layout
from . import _calls
from ._calls import BLOCK_WORDS, ENTRIES_PER_BLOCK, LOCK
from . import coordinates
from . import names
from .errors import (AmbiguousRecord, BadCoordinate, DamagedFile, FileExists,
                     InvalidArgument, KvrError, KvrWarning, TruncatedFileWarning,
                     NotKvrFile, OPEN_STATUS_OFFSET, RecordExists, RecordNotFound,
                     ServiceStatus, Status, TextError, TruncatedFile, check,
                     error)
from .record import Record, header_fits

if TYPE_CHECKING:       # only for the annotation of File.catalogue
    import pandas

MODES = ("r", "r+", "x", "a", "w")
# Older names of the modes.
_MODE_ALIASES = {"create": "x"}

# Attribute codes of the file-level attributes.
_TITLE, _TEXT, _SHORT_1, _CREATED, _SHORT_2, _CHANGED = (
    _format.ATTR_TITLE, _format.ATTR_TEXT, _format.ATTR_SHORT_TEXT_1,
    _format.ATTR_CREATED, _format.ATTR_SHORT_TEXT_2, _format.ATTR_CHANGED)
_PROTECTION, _TYPE, _NEXT_SET, _RECORDS, _NEXT_MEASUREMENT = (
    _format.ATTR_PROTECTION, _format.ATTR_FILE_TYPE, _format.ATTR_NEXT_SET,
    _format.ATTR_RECORDS, _format.ATTR_NEXT_MEASUREMENT)
_TEXT_ROOM = {_TITLE: 80, _TEXT: 1024, _SHORT_1: 20, _CREATED: 20,
              _SHORT_2: 20, _CHANGED: 20}
_ATTRIBUTE_NAMES = {_TITLE: "title", _TEXT: "text", _SHORT_1: "short_text_1",
                    _SHORT_2: "short_text_2"}

# Write modes of kvrfuw: a version assigned anew, or the header's own.
_ASSIGN_VERSION, _GIVEN_VERSION = 2, 3

_VERSION_CODES = {None: -1, "highest": -1, "lowest": -2}

# Words of the numeric header block: function kind, data type, spacing
# code, number of values.
_W_FUNCTION, _W_DATA_TYPE, _W_SPACING, _W_COUNT = (
    _format.REC_FUNCTION, _format.REC_DATA_TYPE, _format.REC_SPACING,
    _format.REC_VALUE_COUNT)
# Fields 1002 and 1003, reals.
_W_STEP, _W_START = _format.REC_STEP, _format.REC_START
_W_LAST_BLOCK, _W_DIRECTORY_BLOCKS = (_format.HDR_LAST_BLOCK,
                                      _format.HDR_DIRECTORY_BLOCKS)


# Reads of more words than this are first checked against the file's size.
_LARGE_READ = 1 << 20
# The most element data words one value takes: two ordinate words and an
# abscissa word.
_MOST_WORDS = 3


@dataclasses.dataclass(frozen=True)
class FileInfo:
    """A snapshot of a file's header and attributes."""
    file_type: int
    byte_order: str          # "little" or "big": the order of the file
    version: tuple           # (version, revision, level) of the writer
    title: str
    text: str
    short_text_1: str
    short_text_2: str
    created: str
    changed: str
    protected: bool
    records: int
    next_set: int
    next_measurement: int
    directory_blocks: int
    last_block: int


def open(path: "os.PathLike | str", mode: str = "r",  # noqa: A001
         file_type: int = 1) -> "File":
    """Opens a KVR file and returns a File (a context manager).

    mode "r" reads an existing file, "r+" reads and writes it, "x" creates
    a new file of file_type and fails (FileExists) when there is one, "a"
    opens the file for reading and writing or creates it when there is
    none, "w" creates it, replacing any file of that name.  "create" is
    the older name of "x".  The unit number is chosen by the package."""
    return File(path, mode, file_type)


class File:
    """An open KVR file.  Close it (or use ``with``) to release its unit.

    ``path`` is the file's name as given, ``mode`` the mode it is open in
    ("r", "r+", "x" or "w"; "a" opens as "r+" or "x"), ``file_type`` the
    type it was opened as.  Records are reached as in a mapping: f[7],
    f["17Y+", "1Z+"], f["17Y+", "1Z+", "FRF"], ``in``, ``len``, iteration
    (the records in number order), keys() and items()."""

    def __init__(self, path: "os.PathLike | str", mode: str = "r",
                 file_type: int = 1):
        mode = _MODE_ALIASES.get(mode, mode)
        if mode not in MODES:
            raise ValueError("mode must be one of %s, not %r"
                             % (", ".join(repr(m) for m in MODES), mode))
        if isinstance(file_type, bool) or not isinstance(file_type, int) \
                or not 1 <= file_type <= 10:
            raise ValueError("file_type is a number from 1 to 10 (1: function "
                             "records), not %r" % (file_type,))
        self._lib = _calls.library()
        layout.check_library_sizes()
        self.path = os.fspath(path)
        if mode == "a":
            mode = "r+" if os.path.lexists(self.path) else "x"
        self.mode = mode
        self._name = os.fsencode(self.path)
        self._unit = None
        self._served = None
        with LOCK:
            unit = self._choose_unit()
            self._open(unit, mode, file_type)
            self._unit = unit
            self._reader = _calls.ValueReader(unit)
            self._locator = _calls.Locator(unit)
            self._many = _calls.ManyReader(unit)
            self._spare_values = _SPARE_VALUES
            self._deletes = 0
            self.file_type = file_type

    # Opening and closing -----------------------------------------------

    def _choose_unit(self):
        used = self._lib.units_in_use()
        unit = 1
        while unit in used:
            unit += 1
        return unit

    def _open(self, unit, mode, file_type):
        exists = "%s: a file of that name exists already" % self.path
        if os.path.isdir(self.path):
            raise IsADirectoryError(errno.EISDIR, "it is a directory, not a "
                                    "KVR file", self.path)
        if mode == "w" and os.path.lexists(self.path):
            self._remove_for_replacing(unit, file_type)
        if mode in ("x", "w"):
            if os.path.lexists(self.path):
                raise FileExists(exists)
            status = _calls.kvropn(file_type, unit, self._name)
            ftype = file_type
            routine = "kvropn"
        elif mode == "r+" and os.access(self.path, os.W_OK) and \
                _check_whole_blocks(self.path) is None:
            # kvropn takes the file's writing lock: a second writer is
            # refused here rather than at its first write.  (A file that is
            # missing or cannot be written goes to kvropo, which says so.)
            status = _calls.kvropn(file_type, unit, self._name)
            ftype = file_type
            routine = "kvropn"
            if status in (0, -5):
                status = 0
        else:
            _check_whole_blocks(self.path)
            ftype, status = _calls.kvropo(file_type, unit, self._name)
            routine = "kvropo"
        failure = None
        if mode in ("x", "w") and status == Status.OPENED_FROM_DISK:
            failure = FileExists(exists, int(Status.OPENED_FROM_DISK), routine)   # made meanwhile
        elif status == Status.OTHER_FILE_TYPE and \
                (stored := _stored_file_type(self.path)) is not None:
            failure = error(status, routine, self.path, sentence=(
                "the file is of type %d, not %d: open it with file_type=%d"
                % (stored, file_type, stored)))
        elif status == ServiceStatus.NO_ACCESS + OPEN_STATUS_OFFSET and \
                (reason := _system_reason(self.path)):
            # The service reports every refusal of the name as "access
            # denied"; the system says which it was.
            failure = error(status, routine, self.path, sentence=reason)
        elif status != 0:
            failure = (status in _SHORT_FILE_STATUSES and _truncation(self.path)
                       or error(status, routine, self.path))
        elif mode == "r+" and ftype < 0:
            failure = PermissionError("%s: the file can be opened for reading "
                                      "only" % self.path)
        else:
            failure = self._check_length(unit, mode)
        if failure is not None:
            self._release(unit, failure)
            raise failure

    def _remove_for_replacing(self, unit, file_type):
        """Removes the file that mode "w" replaces, unless another writer
        holds it: that writer would go on writing into a file nobody can
        reach any more, and its records would be lost without a word.  The
        file's writing lock is held while it is removed, so no writer can
        take it in between."""
        held = False
        if os.path.isfile(self.path) and \
                os.path.getsize(self.path) >= _BLOCK_BYTES:
            status = _calls.kvropn(file_type, unit, self._name)
            if status == Status.OPEN_FOR_WRITING_ELSEWHERE:
                failure = error(status, "kvropn", self.path)
                self._release(unit, failure)
                raise failure
            held = True
        try:
            os.remove(self.path)
        finally:
            if held:
                # What closing writes goes into the removed file: harmless.
                _calls.kvrclo(unit, self._name)

    def _check_length(self, unit, mode):
        """A file that ends before the last block its header counts is
        truncated: refused for writing (a write would build on the missing
        blocks), read with a warning (the records before the cut can still
        be read; those beyond it raise TruncatedFile)."""
        block, status = _calls.rdblk(unit, 1)
        if status:
            return None
        last_block = int(block[_W_LAST_BLOCK - 1])
        failure = _truncated(self.path, last_block)
        if failure is None or mode != "r":
            return failure
        rows, unreadable, status = _calls.truncated_view(self._name)
        if rows is None:
            if status:
                return error(status, "kvrh_open", self.path,
                             sentence=_calls.strerror(status))
            return None
        self._served = rows
        warnings.warn("%s: %d of its records cannot be read; kvrlib.salvage "
                      "copies the %d it still holds into a sound file"
                      % (failure, unreadable, len(self._served)),
                      TruncatedFileWarning, stacklevel=4)
        return None

    def _served_record(self, lookup, number, key):
        """The served Record of a truncated file that a lookup names (1: by
        number; 2: by key, its version -1 the highest, -2 the lowest), or
        None."""
        rows = self._served
        if lookup == 1:
            hits = rows[rows[:, 0] == number]
        else:
            hits = rows[(rows[:, 3] == key[0]) & (rows[:, 4] == key[1])
                        & (rows[:, 5] == key[2]) & (rows[:, 6] == key[3])]
            if key[4] >= 0:
                hits = hits[hits[:, 7] == key[4]]
            elif len(hits):
                pick = np.argmax if key[4] == -1 else np.argmin
                hits = hits[[int(pick(hits[:, 7]))]]
        return Record(self, *hits[0].tolist()) if len(hits) else None

    def _release(self, unit, failure):
        """Closes unit after a failed open, for the library may have left
        the file entered or open in the record file service.  A failure of
        that close is noted on the open's failure."""
        status = _calls.kvrclo(unit, self._name)
        # 3: the service held nothing under the unit, as most failures leave it.
        if status not in (0, 3) and hasattr(failure, "add_note"):
            failure.add_note(str(error(status, "kvrclo", self.path)))

    @property
    def closed(self) -> bool:
        """Whether the file is closed."""
        return self._unit is None

    @property
    def unit(self) -> "int | None":
        """The unit number the package chose (None once closed)."""
        return self._unit

    def close(self) -> None:
        """Closes the file; a second close does nothing."""
        if self._unit is None:
            return
        with LOCK:
            status = _calls.kvrclo(self._unit, self._name)
            self._unit = None
        check(status, "kvrclo", self.path)

    def __enter__(self) -> "File":
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        if getattr(self, "_unit", None) is not None:
            warnings.warn("kvrlib file %s was not closed" % self.path,
                          ResourceWarning, source=self)
            try:
                self.close()
            except Exception as e:  # no exception may leave __del__
                warnings.warn("closing %s: %s" % (self.path, e), RuntimeWarning)

    def __repr__(self):
        state = "closed" if self.closed else "unit %d" % self._unit
        return "<kvrlib.File %s mode %r, %s>" % (self.path, self.mode, state)

    def _repr_html_(self):
        """The path, title and counts, and a table of the records (number,
        coordinates, version, function, values, abscissa range, units)."""
        from .display import file_html
        return file_html(self)

    def _ready(self, write=False):
        if self._unit is None:
            raise ValueError("%s is closed" % self.path)
        if write and self.mode == "r":
            raise io.UnsupportedOperation("%s is open for reading only"
                                          % self.path)

    # Attributes --------------------------------------------------------

    def _read_text(self, code):
        raw, status = _calls.kvrrfc(code, self._unit, _TEXT_ROOM[code])
        check(status, "kvrrfc", "%s attribute %d" % (self.path, code))
        # A new file's last-change date holds NULs between its date and its
        # time; they read as the blanks the creation date has there.
        return _words.decode(raw.replace(b"\0", b" "))

    def _read_integers(self, codes):
        values, status = _calls.kvrrfi(codes, self._unit)
        check(status, "kvrrfi", self.path)
        return values

    def _read_file_header(self):
        block, status = _calls.rdblk(self._unit, 1)
        check(status, "rdblk", "%s header block" % self.path)
        return block

    @property
    def info(self) -> FileInfo:
        """A FileInfo snapshot of the header and the file-level attributes."""
        self._ready()
        with LOCK:
            header = self._read_file_header()
            texts = {c: self._read_text(c) for c in _TEXT_ROOM}
            protected, ftype, next_set, records, next_meas = self._read_integers(
                [_PROTECTION, _TYPE, _NEXT_SET, _RECORDS, _NEXT_MEASUREMENT])
            swapped = self._lib.swapped(self._unit)
        ours = sys.byteorder
        other = "big" if ours == "little" else "little"
        return FileInfo(
            file_type=ftype, byte_order=other if swapped else ours,
            version=(int(header[1]), int(header[2]), int(header[5])),
            title=texts[_TITLE], text=texts[_TEXT],
            short_text_1=texts[_SHORT_1], short_text_2=texts[_SHORT_2],
            created=texts[_CREATED], changed=texts[_CHANGED],
            protected=protected == 1, records=records, next_set=next_set,
            next_measurement=next_meas, directory_blocks=int(header[_W_DIRECTORY_BLOCKS - 1]),
            last_block=int(header[_W_LAST_BLOCK - 1]))

    def _set_text(self, code, text):
        self._ready(write=True)
        name = _ATTRIBUTE_NAMES[code]
        room = None if code == _TEXT else _TEXT_ROOM[code]
        raw = _words.encode(text, "the %s" % name.replace("_", " "), room, name)
        with LOCK:
            status = _calls.kvrstc(code, self._unit, raw)
            check(status, "kvrstc", "%s attribute %d" % (self.path, code))
            if code == _TEXT:
                kept = self._read_text(code)
        if code == _TEXT and len("".join(kept.split())) < len("".join(text.split())):
            warnings.warn("%s: the text was cut: %d of its %d characters fit "
                          "in the file's text block (lines of at most 60 "
                          "characters broken at blanks)"
                          % (self.path, len("".join(kept.split())),
                             len("".join(text.split()))), KvrWarning,
                          stacklevel=3)

    def _get_text(self, code):
        self._ready()
        with LOCK:
            return self._read_text(code)

    title = property(lambda self: self._get_text(_TITLE),
                     lambda self, t: self._set_text(_TITLE, t),
                     doc="The title, up to 80 Latin-1 characters (TextError "
                         "for more).")
    text = property(lambda self: self._get_text(_TEXT),
                    lambda self, t: self._set_text(_TEXT, t),
                    doc="The long text, stored in lines of at most 60 "
                        "characters broken at blanks; what does not fit in "
                        "the text block is dropped with a KvrWarning.")
    short_text_1 = property(lambda self: self._get_text(_SHORT_1),
                            lambda self, t: self._set_text(_SHORT_1, t),
                            doc="The first short text, up to 20 characters.")
    short_text_2 = property(lambda self: self._get_text(_SHORT_2),
                            lambda self, t: self._set_text(_SHORT_2, t),
                            doc="The second short text, up to 20 characters.")

    @property
    def protected(self) -> bool:
        """The protection flag.  A file protected or unprotected while open
        keeps the access it was opened with until it is opened again."""
        self._ready()
        with LOCK:
            return self._read_integers([_PROTECTION])[0] == 1

    @protected.setter
    def protected(self, value: bool) -> None:
        self._ready(write=True)
        status = _calls.kvrsti(_PROTECTION, self._unit, 1 if value else 0)
        check(status, "kvrsti", self.path)

    # The directory -----------------------------------------------------

    def __len__(self) -> int:
        """The records in use; of a file opened for reading that is
        truncated, the records it still holds wholly."""
        self._ready()
        if self._served is not None:
            return len(self._served)
        with LOCK:
            count = self._read_integers([_RECORDS])[0]
        if count < 0:
            raise DamagedFile("%s: the header counts %d records: it is damaged"
                              % (self.path, count))
        return count

    def records(self, response: "coordinates.Coordinate | None" = None,
                reference: "coordinates.Coordinate | None" = None,
                function: "str | int | None" = None,
                data_type: "int | None" = None) -> "list[Record]":
        """Every record in use, in number order; or those of a response
        and/or reference coordinate ("17Y+" or (17, "Y+")), of a function
        kind (name or code, field 51) and of a data type (field 60).  The
        coordinates are compared in their normal form, so "17y+" finds
        17Y+."""
        found = [Record(self, *row) for row in self._directory_rows().tolist()]
        if response is not None:
            node, label = coordinates.parse(response, "the response")
            found = [r for r in found if (r.node, r._label) == (node, label)]
        if reference is not None:
            node, label = coordinates.parse(reference, "the reference")
            found = [r for r in found if (r.node2, r._label2) == (node, label)]
        if function is None and data_type is None or not found:
            return found
        code = None if function is None else names.function_code(function)
        self._read_headers(found)
        return [r for r in found
                if (code is None or r.function_code == code)
                and (data_type is None or r.data_type == data_type)]

    def _read_headers(self, records):
        """Reads the header pairs of records in one call and keeps them
        with each Record."""
        numeric, text, done, status = _calls.kvrfuhn(
            self._unit, [r.first_block for r in records])
        if status:
            record = records[min(done, len(records) - 1)]
            raise self._read_failure(status, "kvrfuhn", "record %d"
                                     % record.number, record)
        for i, record in enumerate(records):
            record._pair = (numeric[i], text[i])

    def catalogue(self) -> "pandas.DataFrame":
        """The records as a pandas DataFrame, one row each in number order:
        coordinates, version, function kind, data type, number of values,
        abscissa start and step, quantities and units, the creation and
        write dates as datetimes and text line 1 (text_1) (the columns of
        kvrlib.CATALOGUE_COLUMNS but the path).  Read from the directory
        and the headers, never the values.  Needs pandas (ImportError
        saying so without it)."""
        self._ready()
        from .catalogue import catalogue, empty_frame
        frame = catalogue([self.path])
        if len(frame) == 1 and frame["number"].isna().all():
            problem = frame["problem"].iloc[0]
            if len(self) == 0:
                return empty_frame().drop(columns=["path"])
            raise DamagedFile("%s: %s" % (self.path, problem))
        # A truncated file's row of its own: opening it warned already.
        frame = frame[frame["number"].notna()]
        return frame.drop(columns=["path"]).reset_index(drop=True)

    def to_xarray(self, records: "Iterable[Record | int] | None" = None, *,
                  function: "str | int | None" = None,
                  response: "coordinates.Coordinate | None" = None,
                  reference: "coordinates.Coordinate | None" = None,
                  version: "int | str | None" = None):
        """The values of records read now, as an xarray DataArray of
        (record, abscissa) with the coordinates number, response,
        reference, version and function on the record dimension: records
        (Records or numbers, else every record) chosen by function kind,
        coordinates and version (a number, "highest", "lowest", or None
        for every version).  The records must share one length and
        abscissa (ValueError naming the filter that parts them).  For a
        lazy Dataset see xr.open_dataset(path, engine="kvr").  Needs
        xarray."""
        self._ready()
        from .xarray import file_array
        return file_array(self, records, function, response, reference,
                          version)

    def _directory_rows(self):
        """The listing of every record in use: rows of the 8 entry words."""
        self._ready()
        if self._served is not None:
            return self._served
        with LOCK:
            count = self._read_integers([_RECORDS])[0]
            self._check_record_count(count)
            rows, status = _calls.kvrdir(1, self._unit, count)
            if status:
                raise self._read_failure(status, "kvrdir", "the directory")
        return rows

    def _read_failure(self, status, routine, what, record=None):
        """The error of a failed read: TruncatedFile, saying where, when the
        read failed because the file ends early."""
        if status in (Status.TRANSFER_FAILED, ServiceStatus.PAST_END):
            blocks = os.path.getsize(self.path) // _BLOCK_BYTES
            if record is not None and record.first_block + record.blocks - 1 > blocks:
                return TruncatedFile(
                    "%s: the file is truncated: record %d lies in blocks %d to "
                    "%d, but the file ends with block %d"
                    % (self.path, record.number, record.first_block,
                       record.first_block + record.blocks - 1, blocks))
            header, hstatus = _calls.rdblk(self._unit, 1)
            if hstatus == 0:
                failure = _truncated(self.path, int(header[_W_LAST_BLOCK - 1]))
                if failure is not None:
                    return failure
        return error(status, routine, "%s in %s" % (what, self.path))

    def _check_room(self, record, words):
        """A read of many words must lie in the file: a damaged directory
        entry and header could otherwise ask for an unbounded array."""
        blocks = os.path.getsize(self.path) // (4 * BLOCK_WORDS)
        if record.first_block + 1 + -(-words // BLOCK_WORDS) > blocks:
            raise TruncatedFile("%s: record %d asks for %d words, beyond the "
                                "file's %d blocks: the file is truncated or "
                                "the record's header is damaged"
                                % (self.path, record.number, words, blocks))

    def _check_record_count(self, count):
        """The listing holds as many rows as the header counts records: a
        count no directory of this file could hold is a damaged header."""
        blocks = os.path.getsize(self.path) // (4 * BLOCK_WORDS)
        if count < 0:
            raise DamagedFile("%s: the header counts %d records: it is damaged"
                              % (self.path, count))
        if count > ENTRIES_PER_BLOCK * blocks:
            raise DamagedFile("%s: the header counts %d records, more than a "
                              "file of %d blocks can list"
                              % (self.path, count, blocks))

    def __iter__(self) -> "Iterator[Record]":
        """The records in use, in number order (as records() lists them)."""
        return iter(self.records())

    def keys(self) -> "list[tuple]":
        """(response, reference, version) of every record in number order:
        each is a key of f[...] and of ``in``."""
        return [(r.response, r.reference, r.version) for r in self.records()]

    def items(self) -> "list[tuple]":
        """(key, Record) of every record in number order (see keys())."""
        return [((r.response, r.reference, r.version), r)
                for r in self.records()]

    def __contains__(self, key) -> bool:
        """``7 in f``: a record numbered 7; ``"17Y+" in f``: any record of
        that response.  A tuple is read exactly as f[...] reads it, as
        (response, reference[, version][, function]), and is in the file
        when f[...] names a record by it (or several, of one pair):
        ``("17Y+", "1Z+") in f`` or ``((17, "Y+"), "1Z+") in f`` whatever the
        record's function kind.  So ``(17, "Y+") in f`` asks for response
        17 and reference "Y+", not for the coordinate 17Y+ (write that as
        text): it is False, as is every key that f[...] refuses for its
        kind, shape or values (True, None, 1.5, (1, 2, 3, 4), "no such
        text").  A closed file raises ValueError, as every access does."""
        self._ready()
        if isinstance(key, str):
            try:
                node, label = coordinates.parse(key, "the response")
            except ValueError:      # no coordinate: BadCoordinate, TextError
                return False
            rows = self._directory_rows()
            return bool(np.any((rows[:, 3] == node) & (rows[:, 4] == label)))
        try:
            self[key]
        except AmbiguousRecord:
            return True
        except (RecordNotFound, TypeError):
            return False
        except ValueError as e:
            # A key f[...] refuses; a failure reading the file still raises.
            if isinstance(e, KvrError) and not isinstance(
                    e, (BadCoordinate, TextError)):
                raise
            return False
        return True

    def _locate(self, lookup, number, key, context):
        # A truncated file serves the records that lie inside it; one that
        # does not is looked up as ever, and its read says where the file
        # ends.
        if self._served is not None:
            found = self._served_record(lookup, number, key)
            if found is not None:
                return found
        number, key, location, status = self._locator.locate(lookup, number,
                                                             key)
        if status == Status.NO_RECORD:
            raise error(Status.NO_RECORD, "kvrloc", sentence="no %s in %s" % (context, self.path))
        if status != 0:
            # A lookup reads the directory chain; in a cut file the chain
            # may run past the end although the record itself does not.
            raise self._read_failure(status, "kvrloc", context)
        return Record(self, number, location[0], location[1], *key)

    def __getitem__(self, key) -> Record:
        """f[number] is the record of that number; f["17Y+", "1Z+"] the
        record of those coordinates, f["17Y+", "1Z+", "FRF"] the one of
        that function kind, f["17Y+", "1Z+", 2] version 2 (an int,
        "highest" or "lowest" is a version; any other text a function
        kind; both may be given).  See find().  RecordNotFound (a KeyError)
        when there is none, AmbiguousRecord (a KeyError too) when records
        of several function kinds share the coordinates and none was
        named."""
        self._ready()
        if isinstance(key, tuple):
            if len(key) not in (2, 3, 4):
                raise TypeError("records are found by a number or by "
                                "(response, reference[, version][, "
                                "function]), not %r" % (key,))
            version, function = None, None
            for extra in key[2:]:
                if isinstance(extra, str) and extra not in _VERSION_CODES:
                    function = extra
                else:
                    version = extra
            return self.find(*key[:2], version=version, function=function)
        if isinstance(key, bool) or not isinstance(key, (int, np.integer)):
            raise TypeError("records are numbered by integers, not %r" % (key,))
        return self._locate(1, int(key), [0] * 5, "record %d" % key)

    def find(self, *coordinate, version: "int | str | None" = None,
             function: "str | int | None" = None) -> Record:
        """The record of these coordinates, given as two texts
        find("17Y+", "1Z+") or as find(node, direction, node2, direction2).

        function names a function kind as records(function=) takes it
        ("FRF", "coherence", a code): only records of that kind are
        considered.  version None or "highest" takes the highest version
        among them, "lowest" the lowest, a number that version.

        Without function, a pair whose records are all of one function
        kind (versions of one measurement) gives its highest version; a
        pair of records of several kinds (an FRF, its coherence and a time
        response written at one coordinate pair) raises AmbiguousRecord,
        which lists them, rather than answer with whichever was written
        last.  A pair of one record costs no header read."""
        self._ready()
        if len(coordinate) in (3, 5) and version is None:
            coordinate, version = coordinate[:-1], coordinate[-1]
        if version is None or version in ("highest", "lowest"):
            code = _VERSION_CODES[version]
        elif isinstance(version, (int, np.integer)) and \
                not isinstance(version, bool) and version >= 0:
            code = int(version)
        else:
            raise ValueError("version must be None, \"highest\", \"lowest\" "
                             "or a number of 0 or more, not %r" % (version,))
        kind = None if function is None else names.function_code(function)
        (node, label), (node2, label2) = _coordinate_pair(coordinate)
        pair = "%s %s" % (coordinates.text(node, label),
                          coordinates.text(node2, label2))
        if kind is not None:
            return self._find_of_kind(node, label, node2, label2, code, kind,
                                      pair)
        key = [node, label, node2, label2, code]
        what = "record %s" % pair
        if code >= 0:
            return self._locate(2, 0, key, what + " version %d" % code)
        found = self._locate(2, 0, key, what)
        other = self._locate(2, 0, [node, label, node2, label2,
                                    _VERSION_CODES["lowest" if code == -1
                                                   else "highest"]], what)
        if other.number == found.number:
            return found
        alike = self._pair_records(node, label, node2, label2)
        self._read_headers(alike)
        if len({r.function_code for r in alike}) > 1:
            raise AmbiguousRecord(
                "%s: records %s are of %d function kinds (%s): name one, "
                "as in f[%r, %r, %r], or a version"
                % (self.path, pair, len({r.function_code for r in alike}),
                   ", ".join("record %d v%d %s" % (r.number, r.version,
                                                   r.function)
                             for r in alike),
                   coordinates.text(node, label),
                   coordinates.text(node2, label2),
                   _short_function(alike[-1].function)), alike)
        for r in alike:
            if r.number == found.number:
                return r
        return found

    def _pair_records(self, node, label, node2, label2):
        """The records of two coordinates (normal words), in number order."""
        rows = self._directory_rows()
        chosen = rows[(rows[:, 3] == node) & (rows[:, 4] == label)
                      & (rows[:, 5] == node2) & (rows[:, 6] == label2)]
        return [Record(self, *row) for row in chosen.tolist()]

    def _find_of_kind(self, node, label, node2, label2, code, kind, pair):
        candidates = self._pair_records(node, label, node2, label2)
        if candidates:
            self._read_headers(candidates)
        chosen = [r for r in candidates if r.function_code == kind]
        if code >= 0:
            chosen = [r for r in chosen if r.version == code]
        if not chosen:
            what = "no %s record %s%s in %s" % (
                names.function_name(kind), pair,
                " version %d" % code if code >= 0 else "", self.path)
            if candidates:
                what += " (it holds %s)" % ", ".join(
                    "v%d %s" % (r.version, r.function) for r in candidates)
            raise error(Status.NO_RECORD, "kvrloc", sentence=what)
        pick = max if code == _VERSION_CODES["highest"] else min
        return pick(chosen, key=lambda r: r.version)

    # Deleting records --------------------------------------------------

    def delete(self, record: "Record | int") -> None:
        """Deletes a record (a Record, or a record number).  Its blocks are
        taken again by later records that fit in them; a Record object of
        it raises RecordNotFound when it is read afterwards."""
        self._ready(write=True)
        if isinstance(record, Record) and record.file is not self:
            # Its number would name another record here.
            raise ValueError("record %d belongs to %s, not to %s: delete it "
                             "there, or give its number"
                             % (record.number, record.file.path, self.path))
        number = record.number if isinstance(record, Record) else record
        if isinstance(number, bool) or not isinstance(number, (int, np.integer)):
            raise TypeError("a record to delete is a Record or a number, not "
                            "%r" % (record,))
        if self.protected:
            raise error(Status.PROTECTED, "diracc", "deleting record %d in %s"
                        % (number, self.path))
        self._deletes += 1
        _, status = _calls.delete_record(self._unit, int(number))
        if status == Status.NO_RECORD:
            raise error(Status.NO_RECORD, "diracc", sentence="no record %d in %s"
                        % (number, self.path))
        check(status, "diracc", "deleting record %d in %s" % (number, self.path))

    def __delitem__(self, key):
        """del f[number], or del f[...] of any key that f[...] takes: the
        record it names is deleted."""
        self.delete(self[key].number if isinstance(key, tuple) else key)

    # Reading records ---------------------------------------------------

    def _current(self, record):
        """Refuses a Record whose entry was deleted since it was read:
        RecordNotFound, unless the directory still lists its number at its
        blocks under its key (as a record rewritten in place is)."""
        if record._deletes == self._deletes:
            return
        try:
            now = self[record.number]
        except RecordNotFound:
            now = None
        if now is None or (now.first_block, now.blocks, now.key) != (
                record.first_block, record.blocks, record.key):
            raise error(Status.NO_RECORD, "kvrloc", sentence=(
                "record %d was deleted from %s since this Record was made"
                % (record.number, self.path)))
        record._deletes = self._deletes

    def _changed_elsewhere(self, record):
        """RecordNotFound for a Record whose blocks hold another record now
        (another writer deleted it and gave its blocks away)."""
        return error(Status.NO_RECORD, "kvrfuh", sentence=(
            "record %d is no longer at block %d of %s: it was deleted or "
            "rewritten since this Record was made; look it up again"
            % (record.number, record.first_block, self.path)))

    def _read_header_pair(self, record):
        self._ready()
        self._current(record)
        numeric, text, status = _calls.kvrfuh(self._unit, record.first_block)
        if status:
            raise self._read_failure(status, "kvrfuh", "record %d"
                                     % record.number, record)
        return numeric, text

    def _read_values(self, record, start, stop):
        """(abscissa or None, values) of values start to stop (a slice of
        the record's values).

        The numeric header is read afresh first (kvrfuh): the library reads
        as many words as the stored header asks for, and the array that
        receives them is sized from it.  This runs once a record when a
        whole file is read, so its arguments are made once a file."""
        if self._unit is None:
            self._ready()
        if record._deletes != self._deletes:
            self._current(record)
        reader = self._reader
        with LOCK:
            status = reader.header(record.first_block)
            if status:
                raise self._read_failure(status, "kvrfuh", "record %d"
                                         % record.number, record)
            if int(reader.numeric[0]) != record.number:
                raise self._changed_elsewhere(record)
            # Another process may write a file open for reading: the header
            # is read again after the values, and a change means that the
            # record's blocks went to another record meanwhile.
            before = reader.numeric.tobytes() if self.mode == "r" else None
            data_type, spacing, count = reader.layout()
            per_value = layout.words_per_value(data_type, spacing)
            if count > 0 and layout.ordinate_words(data_type) == 0:
                raise DamagedFile("record %d in %s holds no values: data type "
                                  "%d has no value words"
                                  % (record.number, self.path, data_type))
            if count < 0 or count * per_value > (record.blocks - 2) * BLOCK_WORDS:
                header_fits(data_type, spacing, count, record.blocks)
            if start is None and stop is None:
                start, stop = 0, count
            else:
                start, stop, _ = slice(start, stop).indices(count)
            if stop <= start:
                return layout.empty(data_type, spacing)
            n = stop - start
            if n * per_value > _LARGE_READ:
                self._check_room(record, n * per_value)
            whole = start == 0 and stop == count
            if before is None:
                words, status = reader.values(
                    record.first_block, 0 if whole else start + 1,
                    0 if whole else stop, n * per_value)
            else:
                # kvrfuv sizes its run by the header it reads itself, which
                # another writer may have replaced by one of wider values:
                # the run is given explicitly and the array holds the most
                # words a value can take, so that it is never overrun.
                words, status = reader.values(
                    record.first_block, start + 1, stop, n * _MOST_WORDS)
                words = words[:n * per_value]
            if before is not None and (
                    reader.header(record.first_block) != 0
                    or reader.numeric.tobytes() != before):
                raise self._changed_elsewhere(record)
            if status:
                raise self._read_failure(status, "kvrfuv", "record %d"
                                         % record.number, record)
        if spacing == 1 and per_value == 1:
            return None, words
        if spacing == 1 and per_value == 2 and data_type in \
                layout.COMPLEX_TYPES:
            return None, words.view(np.complex64)
        return layout.from_words(words, n, data_type, spacing)

    def values_of(self, records: "Iterable[Record] | None" = None,
                  abscissa: bool = False) -> list:
        """All values of each record (every record in use when None), as
        Record.values() gives them, in one list.  See iter_values."""
        return list(self.iter_values(records, abscissa))

    def iter_values(self, records: "Iterable[Record] | None" = None,
                    abscissa: bool = False) -> "Iterator":
        """The values of each record in turn (every record in use when
        None), as Record.values() gives them.

        The library reads runs of records in one call each (kvrfuvn) into an
        array of a few MiB that the results are views of, which costs far
        less than a call per record when the records are many; a run's array
        is released once its results are."""
        if records is None:
            rows = self._directory_rows()
            numbers, firsts, blocks = rows[:, 0], rows[:, 1], rows[:, 2]
        else:
            records = list(records)
            for r in records:
                self._current(r)
            numbers = np.array([r.number for r in records], np.int64)
            firsts = np.array([r.first_block for r in records], np.int64)
            blocks = np.array([r.blocks for r in records], np.int64)
        yield from self._iter_listed(numbers, firsts, blocks, abscissa)

    def _iter_listed(self, numbers, firsts, blocks, abscissa=False,
                     checked=False):
        """iter_values of the records of the listing's arrays numbers,
        first blocks and block counts (for callers that hold the listing).
        checked: the listing may be older than the file, and a run whose
        headers name other records than numbers raises RecordNotFound
        before any of its values are given."""
        self._check_blocks_in_file(numbers, firsts, blocks)
        # The words each record's values may take, added up in place: one
        # array beside the listing, however long it is.
        ends = blocks.astype(np.int64)
        ends -= 2
        np.maximum(ends, 0, out=ends)
        ends *= BLOCK_WORDS
        np.cumsum(ends, out=ends)
        start, base = 0, 0
        while start < len(firsts):
            # At least one record a run, and runs of at most _MANY_WORDS.
            stop = max(start + 1, int(np.searchsorted(
                ends, base + _MANY_WORDS, side="right")))
            values = self._read_many(numbers[start:stop], firsts[start:stop],
                                     int(ends[stop - 1]) - base, abscissa)
            if checked and not np.array_equal(
                    self._many.headers[:stop - start, 0], numbers[start:stop]):
                raise error(Status.NO_RECORD, "kvrfuvn", sentence=(
                    "%s: records were moved since the listing was read"
                    % self.path))
            yield from values
            start, base = stop, int(ends[stop - 1])

    def _read_many(self, numbers, firsts, room, abscissa):
        """The values of the records at firsts, read in one kvrfuvn call
        into an array of room words, as an iterable."""
        self._ready()
        n = len(firsts)
        many = self._many
        data = self._value_buffer(room)
        done, status = many.read(firsts, data)
        if status:
            raise error(status, "kvrfuvn", "record %d in %s"
                        % (int(numbers[min(done, n - 1)]), self.path))
        offsets = many.offsets[:n]
        layouts = many.headers[:n, _W_DATA_TYPE - 1:_W_COUNT]
        negative = layouts[:, 2] < 0
        if np.any(negative):
            # The library reads no values for such a header; the package
            # refuses it as Record.values() does, rather than size a view
            # from a negative count.
            i = int(np.argmax(negative))
            data_type, spacing, count = (int(v) for v in layouts[i])
            try:
                header_fits(data_type, spacing, count, 0)
            except DamagedFile as e:
                raise DamagedFile("record %d in %s: %s" % (
                    int(numbers[i]), self.path, e)) from None
        data_type, spacing, count = (int(v) for v in layouts[0])
        words = count * layout.words_per_value(data_type, spacing)
        # Records of one layout take the same words each, so that they lie
        # one after another (offsets add up the words read): each is a row.
        if (not abscissa and spacing == 1 and words == count
                and (layouts == layouts[0]).all()):
            return data[:n * words].reshape(n, words)
        if (not abscissa and spacing == 1 and words == 2 * count
                and data_type in layout.COMPLEX_TYPES
                and (layouts == layouts[0]).all()):
            return data[:n * words].view(np.complex64).reshape(n, count)
        # The step and start of each record, for the abscissa of evenly
        # spaced ones.
        spans = None
        if abscissa:
            spans = many.headers[:n, _W_STEP - 1:_W_START].copy().view(
                np.float32).astype(np.float64)
        return self._each_values(data, offsets.copy(), layouts.copy(), spans)

    @staticmethod
    def _each_values(data, offsets, layouts, spans):
        for i in range(len(offsets)):
            data_type, spacing, count = (int(v) for v in layouts[i])
            per_value = layout.words_per_value(data_type, spacing)
            at = int(offsets[i])
            run = data[at:at + count * per_value]
            if spacing == 1 and per_value == 1:
                x, y = None, run
            else:
                x, y = layout.from_words(run, count, data_type, spacing)
            if spans is None:
                yield y
                continue
            if x is None:       # evenly spaced, or a spacing code without words
                step, start = spans[i]
                x = layout.evenly_spaced(float(start), float(step), 0, count)
            yield x, y

    def _value_buffer(self, words):
        """An array of at least words floats for a run of records.  An array
        of an earlier run is taken again when no result of it is held any
        more (nothing but this file refers to it), which spares the making of
        fresh memory for every run of a long read.  Two are kept, because a
        caller usually still holds the last result of one run while the next
        is read.  The files of a process share them (_SPARE_VALUES): reading
        many files in a row then makes no fresh memory either."""
        with LOCK:
            return self._take_spare(words)

    def _take_spare(self, words):
        spares = self._spare_values
        for i in range(len(spares)):
            # References when nothing else holds it: the list and
            # getrefcount's own argument.
            if spares[i].size >= words and sys.getrefcount(spares[i]) <= 2:
                spares.append(spares.pop(i))
                return spares[-1][:max(words, 1)]
        spares.append(np.empty(max(words, _MANY_WORDS, 1), np.float32))
        del spares[:-2]
        return spares[-1][:max(words, 1)]

    def _check_blocks_in_file(self, numbers, firsts, blocks):
        """The records' blocks lie in the file, so that the arrays sized
        from them are bounded by the file."""
        size = os.path.getsize(self.path) // (4 * BLOCK_WORDS)
        last = firsts.astype(np.int64)
        last += blocks
        bad = (blocks < 0) | (last > size + 1)
        del last
        if np.any(bad):
            number = int(numbers[np.argmax(bad)])
            at = int(np.argmax(bad))
            if blocks[at] >= 0:
                raise TruncatedFile(
                    "%s: the file is truncated: record %d lies in blocks %d "
                    "to %d, but the file ends with block %d"
                    % (self.path, number, int(firsts[at]),
                       int(firsts[at]) + int(blocks[at]) - 1, size))
            raise DamagedFile("%s: record %d claims blocks beyond the file's "
                              "%d" % (self.path, number, size))

    # Writing records ---------------------------------------------------

    def write(self, values, node: "int | None" = None,
              direction: "str | None" = None, node2: "int | None" = None,
              direction2: "str | None" = None, number: "int | None" = None,
              version: "int | None" = None, header: "dict | None" = None,
              texts: "dict | None" = None, abscissa=None, *,
              response: "coordinates.Coordinate | None" = None,
              reference: "coordinates.Coordinate | None" = None,
              replace: bool = False,
              x_quantity: "str | int | None" = None,
              y_quantity=None, function: "str | int | None" = None,
              start: "float | None" = None,
              step: "float | None" = None) -> Record:
        """Writes a record and returns it.

        values follow the convention of kvrlib.values (float64 and
        complex128 are rounded to float32 and complex64; a value float32
        cannot hold raises ValueError).  The data type is taken from header
        (field 60 or "data_type") or else from the values (complex: 5, real
        pairs: 7, real: 2), the spacing code from header or else from
        abscissa (given: 0, none: 1: evenly spaced from start by step).

        The coordinates are response and reference ("17Y+" or (17, "Y+")),
        or node, direction, node2 and direction2; directions are brought to
        their normal form ("x+" is X+).  x_quantity names what the abscissa
        measures ("time", "frequency", or a quantity code), y_quantity the
        ordinate ("acceleration / excitation force", a pair of names, or one
        name), function the function kind ("frequency response function",
        "FRF", "time response", or a code).  header maps numeric fields
        (numbers or names) to values over the library's default header,
        texts maps text fields to texts (TextError when one does not fit).

        number None takes the next free number.  version None asks the
        directory for the next version of these coordinates; a version
        given is stored as given, and one taken already raises RecordExists
        unless replace is true, which rewrites that record (keeping its
        number unless number is given).  replace with version None rewrites
        the highest version of these coordinates and this function kind,
        if there is one."""
        self._ready(write=True)
        header = {fields.number_of(f): v for f, v in (header or {}).items()}
        if version is not None:
            header[2] = _int32(version, "version")
        given_version = header.get(2)
        with LOCK:
            numeric, text, words = self._record_arrays(
                values, node, direction, node2, direction2, header, texts,
                abscissa, response, reference, x_quantity, y_quantity,
                function, start, step)
            number = 0 if number is None else _int32(number, "number")
            if number < 0:
                raise InvalidArgument("number is a record number from 1, or "
                                      "None for the next free one, not %d"
                                      % number)
            if given_version is None and not replace:
                record_number = self._put_record(_ASSIGN_VERSION, number, None,
                                                 numeric, text, words)
                return self[record_number]
            key = self._key_of(numeric, given_version)
            if given_version is None:
                # The record replaced is the highest version of the new
                # one's function kind: a coherence written with replace=True
                # must not take the place of the FRF beside it.
                try:
                    old = self._find_of_kind(
                        *key[:4], -1, int(numeric[_W_FUNCTION - 1]), "")
                except RecordNotFound:
                    old = None
            else:
                old = self._find_key(key)
            if old is not None and not replace:
                raise RecordExists(
                    "%s: record %s %s version %d exists already (record %d); "
                    "write(..., replace=True) rewrites it"
                    % (self.path, old.response, old.reference, old.version,
                       old.number))
            if old is not None:
                self._check_writable(numeric)
                if number not in (0, old.number) and number in self:
                    raise error(Status.RECORD_EXISTS, "kvrfuw",
                                "record %d in %s" % (number, self.path))
                if given_version is None:
                    _put_fields(numeric, {2: old.version})
                if number == 0:
                    number = old.number
                self.delete(old)
            elif given_version is None:
                record_number = self._put_record(_ASSIGN_VERSION, number, None,
                                                 numeric, text, words)
                return self[record_number]
            record_number = self._put_record(_GIVEN_VERSION, number, None,
                                             numeric, text, words)
        return self[record_number]

    @staticmethod
    def _record_arrays(values, node, direction, node2, direction2, header,
                       texts, abscissa, response, reference, x_quantity,
                       y_quantity, function, start, step):
        """The header pair and element data words of a record to write, as
        write() takes its arguments (header: field numbers to values)."""
        header = dict(header)
        values = np.asarray(values)
        if values.ndim not in (1, 2):
            raise ValueError("values must be an array of shape (n,) or (n, 2)")
        data_type = header.setdefault(60, layout.infer_data_type(values))
        spacing = header.setdefault(65, 0 if abscissa is not None else 1)
        header[66] = len(values)
        for f, v, given in ((52, node, response), (53, direction, response),
                            (55, node2, reference), (56, direction2, reference)):
            if v is not None and given is not None:
                raise TypeError("give a coordinate either as %s= or as node "
                                "and direction, not both"
                                % ("response" if f < 55 else "reference"))
            if v is not None:
                header[f] = v
        # Two coordinate texts are read and set by the library in one call;
        # one it refuses is read again below, to say which it is and why.
        texts_given = _coordinate_texts(response, reference)
        for f, given, what in ((52, response, "the response"),
                               (55, reference, "the reference")):
            if given is not None and texts_given is None:
                header[f], header[f + 1] = coordinates.parse(given, what)
        header.update(_quantity_fields(x_quantity, y_quantity, function))
        for f, v in ((1003, start), (1002, step)):
            if v is not None:
                header[f] = v
        numeric, text = _calls.kvrfud()
        _put_fields(numeric, header)
        if texts_given is not None and _calls.set_coordinates(numeric,
                                                              *texts_given):
            for f, given, what in ((52, response, "the response"),
                                   (55, reference, "the reference")):
                header[f], header[f + 1] = coordinates.parse(given, what)
            _put_fields(numeric, {f: header[f] for f in (52, 53, 55, 56)})
        for f, t in (texts or {}).items():
            _put_text(numeric, text, fields.number_of(f), t)
        # The fields are the library's to check first; then the values
        # must fit the data type and spacing code they accepted.
        words = layout.to_words(values, data_type, spacing, abscissa)
        return numeric, text, words

    def write_many(self, values, node=None, direction: "str | None" = None,
                   node2=None, direction2: "str | None" = None,
                   header: "dict | None" = None, texts: "dict | None" = None,
                   *, response=None, reference=None,
                   x_quantity: "str | int | None" = None, y_quantity=None,
                   function: "str | int | None" = None,
                   start: "float | None" = None,
                   step: "float | None" = None) -> "list[Record]":
        """Writes many records in one library call (kvrfuwn) and returns
        them, in order.

        values is a list of arrays, or an array whose rows are the records'
        values (as write() takes one record's).  Every record takes the next
        free number and the next version of its coordinates.  The other
        arguments are those of write(), the same for every record; node,
        node2, response and reference may also be sequences with one item
        a record.  When the library refuses or cannot write a record, the
        error of the first such record is raised, and the records before it
        and after it that the library wrote are in the file."""
        self._ready(write=True)
        header = {fields.number_of(f): v for f, v in (header or {}).items()}
        rows = list(values)
        n = len(rows)

        def each(v, i, name):
            if isinstance(v, (list, np.ndarray)) and len(v) != n:
                raise ValueError("%s= holds %d values for %d records: give "
                                 "one for all or one a record"
                                 % (name, len(v), n))
            many = isinstance(v, (list, tuple, np.ndarray)) and len(v) == n \
                and not isinstance(v, str) and n > 0
            if v is not None and many and not (
                    isinstance(v, tuple) and len(v) == 2
                    and isinstance(v[1], str)):
                return v[i]
            return v

        def arrays_of(i):
            return self._record_arrays(
                rows[i], each(node, i, "node"), direction,
                each(node2, i, "node2"), direction2,
                header, texts, None, each(response, i, "response"),
                each(reference, i, "reference"), x_quantity, y_quantity,
                function, start, step)

        with LOCK:
            alike = _alike_records(values, rows, arrays_of, each, node,
                                   node2, response, reference)
            if alike is not None:
                numerics, text_rows, data, offsets = alike
            else:
                numerics = np.zeros((n, _calls.BLOCK_WORDS), np.int32)
                text_rows = np.zeros((n, _calls.BLOCK_WORDS), np.int32)
                parts, offsets, at = [], np.zeros(n, np.int32), 0
                for i in range(n):
                    numeric, text, words = arrays_of(i)
                    numerics[i], text_rows[i] = numeric, text
                    offsets[i] = at
                    parts.append(words)
                    at += words.size
                data = np.concatenate(parts).astype(np.float32) if parts \
                    else np.zeros(0, np.float32)
            numbers, _, statuses, _, status = _calls.kvrfuwn(
                self._unit, _ASSIGN_VERSION, numerics, text_rows, data,
                offsets)
        if status != 0:
            bad = int(np.flatnonzero(statuses)[0])
            check(int(statuses[bad]), "kvrfuwn",
                  "record %d of %d written to %s" % (bad + 1, n, self.path))
        return self._written_records(numbers.tolist())

    def _written_records(self, numbers):
        """The Records of numbers just written: from one listing of the
        directory when they are a good part of the file (a lookup each
        costs more then), else a lookup each."""
        with LOCK:
            count = len(self) if len(numbers) >= 64 else 0
            if 0 < count <= 8 * len(numbers):
                rows = self._directory_rows()
                at = np.searchsorted(rows[:, 0], numbers)
                if at.size and at.max() < len(rows) and np.array_equal(
                        rows[at, 0], numbers):
                    return [Record(self, *row) for row in rows[at].tolist()]
            return [self[k] for k in numbers]

    def _key_of(self, numeric, version):
        """The normal record key of a numeric header: version -1 (highest)
        when version is None."""
        values, status = _calls.agtfui([52, 53, 55, 56], numeric)
        check(status, "agtfui", "the coordinates")
        node, label, node2, label2 = (int(v) for v in values)
        return (list(coordinates.normal(node, label, "the response"))
                + list(coordinates.normal(node2, label2, "the reference"))
                + [-1 if version is None else version])

    def _find_key(self, key):
        """The record of a key, or None."""
        try:
            return self._locate(2, 0, key, "record")
        except RecordNotFound:
            return None

    def _check_writable(self, numeric):
        """Refuses, before a record is deleted to be replaced, what would
        make the new record's write fail: a protected file, a step that
        even spacing refuses."""
        if self.protected:
            raise error(Status.PROTECTED, "kvrfuw", self.path)
        values, status = _calls.agtfur([1002], numeric)
        if int(numeric[_W_SPACING - 1]) == 1 and status == 0 and values[0] <= 0:
            raise error(Status.STEP_NOT_POSITIVE, "kvrfuw", "the new record")

    def _write_run(self, record, values, start, abscissa):
        self._ready(write=True)
        if isinstance(start, bool) or not isinstance(start, (int, np.integer)) \
                or start < 0:
            raise ValueError("start must be a value number of 0 or more")
        with LOCK:
            record._pair = self._read_header_pair(record)
        numeric, text = (a.copy() for a in record._pair)
        data_type = int(numeric[_W_DATA_TYPE - 1])
        spacing = int(numeric[_W_SPACING - 1])
        values = np.asarray(values)
        n = len(values)
        if n == 0:
            return
        if layout.has_abscissa(spacing) and abscissa is None:
            abscissa, _ = record.values(start, start + n, abscissa=True)
            if len(abscissa) != n:
                raise ValueError("values %d to %d lie beyond the record's %d "
                                 "values" % (start, start + n - 1, record.n_values))
        words = layout.to_words(values, data_type, spacing, abscissa)
        with LOCK:
            self._put_record(_GIVEN_VERSION, record.number,
                             (start + 1, start + n), numeric, text, words)
        record._pair = None

    def _put_record(self, mode, number, value_range, numeric, text, words):
        written, status = _calls.write_record(self._unit, mode, number,
                                              value_range or (0, 0), numeric,
                                              text, words)
        what = "record %d" % number if number else "a new record"
        check(status, "kvrfuw", "%s in %s" % (what, self.path))
        return written


# Words read by one kvrfuvn call at most (2 MiB of values; two such arrays
# are kept for reuse).
_MANY_WORDS = 1 << 19

# The value arrays kept for reuse, shared by the files of the process.
_SPARE_VALUES = []


_TEXT_FIELD_NAMES = ("the text fields %s (text_1 to text_5 are 2001 to 2005)"
                     % ", ".join(str(f) for f in fields.TEXT_FIELDS
                                 if f not in fields.COORDINATE_TEXT_FIELDS))


_NOT_SETTABLE = ("there is no such field, or it cannot be set (the record "
                 "number, coordinates and version are given by number=, "
                 "response=, reference= and version=)")


# Numeric header words (1-based) of the coordinate fields 52, 53, 55 and 56.
_COORDINATE_WORDS = {52: 6, 53: 7, 55: 9, 56: 10}


def _alike_records(values, rows, arrays_of, each, node, node2, response,
                   reference):
    """The header rows, text header rows, element data and offsets of
    records that differ only in their coordinates, made without going
    through the library for each record: (numerics, texts, data, offsets),
    or None when the records are not so alike, or when any of them would
    be refused, which the record-by-record path then reports as it does.

    The first record is made as one record alone is made, with every check;
    the others take its header pair with their own coordinate words (the
    node checked as the library checks it, the direction word normalised by
    the library once for each distinct one), and their values converted
    together.  The first record's words are compared with those made
    alone, so that a layout this path does not foresee falls back."""
    n = len(rows)
    if n < 2:
        return None
    if isinstance(values, np.ndarray) and values.ndim >= 2:
        stack = values
    else:
        first = rows[0]
        if not isinstance(first, np.ndarray) or any(
                not isinstance(r, np.ndarray) or r.shape != first.shape
                or r.dtype != first.dtype for r in rows):
            return None
        stack = np.stack(rows)
    if stack.dtype.kind not in "iufc":
        return None
    numeric, text, words = arrays_of(0)
    per = words.size
    with np.errstate(over="ignore", invalid="ignore"):
        converted = stack.astype(np.complex64 if np.iscomplexobj(stack)
                                 else np.float32, order="C", copy=False)
    if stack.dtype.itemsize > converted.dtype.itemsize or \
            stack.dtype.kind in "iu":
        if np.any(np.isfinite(stack) & ~np.isfinite(converted)):
            return None
    data = np.ascontiguousarray(converted).view(np.float32).reshape(-1)
    if data.size != n * per or not np.array_equal(
            data[:per].view(np.int32), words.view(np.int32)):
        return None
    numerics = np.repeat(numeric[None, :], n, axis=0)
    labels = {}

    def label_word(label):
        # The label word as the library's setter stores it.
        if label not in labels:
            scratch = numeric.copy()
            _put_fields(scratch, {53: label})
            labels[label] = int(scratch[_COORDINATE_WORDS[53] - 1])
        return labels[label]

    for nodes_given, text_given, node_field in ((node, response, 52),
                                                (node2, reference, 55)):
        label_field = node_field + 1
        for given, is_text in ((nodes_given, False), (text_given, True)):
            if given is None or each(given, 1, "") is given:
                continue            # the same for every record
            nodes = np.empty(n, np.int64)
            words_of_labels = np.empty(n, np.int64)
            parsed = {}
            for i in range(n):
                v = each(given, i, "")
                if is_text:
                    try:
                        key = v if isinstance(v, str) else tuple(v)
                        if key not in parsed:
                            parsed[key] = coordinates.parse(v, "")
                    except Exception:       # reported record by record
                        return None
                    nodes[i], label = parsed[key]
                    words_of_labels[i] = label_word(label)
                else:
                    if isinstance(v, bool) or not isinstance(
                            v, (int, np.integer)):
                        return None
                    nodes[i] = v
            if nodes.min() < 0 or nodes.max() >= 2**31:
                return None
            numerics[:, _COORDINATE_WORDS[node_field] - 1] = nodes
            if is_text:
                numerics[:, _COORDINATE_WORDS[label_field] - 1] = \
                    words_of_labels
    texts = np.repeat(text[None, :], n, axis=0)
    offsets = np.arange(n, dtype=np.int64) * per
    if n * per >= 2**31:
        return None
    return numerics, texts, data, offsets.astype(np.int32)


def _put_fields(numeric, header):
    """Sets numeric header fields {field: value} through the library's
    setters: the integer fields in one call, the real ones in another.  A
    status that names no field is looked for field by field, so that the
    error says which field it is."""
    ints, reals = {}, {}
    for field, value in header.items():
        if fields.is_real(field):
            reals[field] = value
        elif fields.is_text(field):
            raise ValueError("field %d is a text field: pass it in texts="
                             % field)
        else:
            if field in fields.LABEL_FIELDS and isinstance(value, str):
                value = _words.label_word(value)
            ints[field] = _int32(value, "header field %d" % field)
    for routine, setter, chosen in (("aptfui", _calls.set_integers, ints),
                                    ("aptfur", _calls.aptfur, reals)):
        if not chosen:
            continue
        status = setter(list(chosen), numeric, list(chosen.values()))
        if status == 0:
            continue
        if status > -10000:
            for field, value in chosen.items():
                each = (setter([field], numeric, [value]) if len(chosen) > 1
                        else status)
                check(each, routine, "header field %d" % field,
                      _NOT_SETTABLE if each == Status.BAD_ARGUMENT else None)
        check(status, routine, "header fields")


def _coordinate_texts(response, reference):
    """Both coordinates as the bytes of their texts, when both are texts
    of Latin-1 characters without NUL; else None."""
    if not (isinstance(response, str) and isinstance(reference, str)):
        return None
    try:
        pair = response.encode("latin-1"), reference.encode("latin-1")
    except UnicodeEncodeError:
        return None
    return None if b"\0" in pair[0] + pair[1] else pair


def _int32(value, what):
    """value as a word: an integer that 32 bits hold."""
    if isinstance(value, bool) or not isinstance(value, (int, np.integer)):
        raise TypeError("%s takes an integer, not %r" % (what, value))
    if not -2**31 <= int(value) < 2**31:
        raise ValueError("%s takes a 32-bit integer, not %d" % (what, value))
    return int(value)


def _put_text(numeric, text, field, value):
    """Sets one text field through the library (aptfuc)."""
    if field in fields.COORDINATE_TEXT_FIELDS:
        raise ValueError("field %d is rendered from the coordinates: give "
                         "node= and direction= instead" % field)
    if not fields.is_text(field):
        raise ValueError("field %d is not a text field; texts= takes %s"
                         % (field, _TEXT_FIELD_NAMES))
    raw = _words.encode(value, "text field %d" % field,
                        fields.TEXT_ROOM.get(field), field)
    status = _calls.aptfuc(field, numeric, text, raw)
    check(status, "aptfuc", "text field %d" % field)


_BLOCK_BYTES = _format.BLOCK_BYTES

# Statuses of an open that a file ending early gives: no memory for an
# image the header sizes beyond the file, a block transfer or a read past
# the end.
_SHORT_FILE_STATUSES = (Status.NO_IMAGE_MEMORY, Status.IMAGE_TOO_SMALL,
                        Status.TRANSFER_FAILED,
                        ServiceStatus.PAST_END + OPEN_STATUS_OFFSET)


def _check_whole_blocks(path):
    """A file shorter than one block holds no header: it is no KVR file."""
    try:
        size = os.path.getsize(path)
    except OSError:
        return      # the library says what is wrong with the name
    if size < _BLOCK_BYTES and os.path.isfile(path):
        raise NotKvrFile("%s: not a KVR file: it is shorter than one block "
                         "(%d bytes of %d)" % (path, size, _BLOCK_BYTES))


def _truncated(path, last_block):
    """TruncatedFile when the file ends before block last_block, else None."""
    size = os.path.getsize(path)
    blocks = size // _BLOCK_BYTES
    if last_block <= blocks:
        return None
    return TruncatedFile(
        "%s: the file is truncated: it ends at byte %d, %s block %d, but its "
        "header counts %d blocks (%d bytes)"
        % (path, size, "inside" if size % _BLOCK_BYTES else "after",
           blocks + (1 if size % _BLOCK_BYTES else 0), last_block,
           last_block * _BLOCK_BYTES))


def _system_reason(path):
    """The system's sentence for a name it refuses (too long, a path
    through a file, a loop of links, a missing folder), or None."""
    try:
        os.stat(path)
    except OSError as e:
        if e.errno in (errno.ENAMETOOLONG, errno.ENOTDIR, errno.ELOOP):
            return os.strerror(e.errno).lower()
        folder = os.path.dirname(os.fspath(path))
        if e.errno == errno.ENOENT and folder and not os.path.exists(folder):
            return "there is no folder %s" % os.fsdecode(folder)
    return None


def _stored_file_type(path):
    """The file type word of the file's header (word 4), read directly in
    the byte order that gives a type from 1 to 10; None without one."""
    try:
        with io.open(path, "rb") as f:
            head = f.read(16)
    except OSError:
        return None
    if len(head) < 16:
        return None
    for order in ("<", ">"):
        stored = int(np.frombuffer(head, np.dtype(np.int32).newbyteorder(order))[3])
        if 1 <= stored <= 10:
            return stored
    return None


def _truncation(path):
    """TruncatedFile for a file that would not open because it ends before
    the blocks its header counts, else None.  The header is read here
    directly in both byte orders: the library refused the file."""
    try:
        with io.open(path, "rb") as f:
            head = f.read(_BLOCK_BYTES)
    except OSError:
        return None
    if len(head) < _BLOCK_BYTES:
        return None
    for order in ("=", "<" if sys.byteorder == "big" else ">"):
        words = np.frombuffer(head, np.dtype(np.int32).newbyteorder(order))
        last_block = int(words[_W_LAST_BLOCK - 1])
        directory_blocks = int(words[_W_DIRECTORY_BLOCKS - 1])
        if 3 <= last_block and 1 <= directory_blocks <= last_block:
            return _truncated(path, last_block)
    return None


def _coordinate_pair(given):
    """The normal words of the two coordinates of find(): two coordinates
    ("17Y+", (17, "Y+")) or node, direction, node2, direction2."""
    if len(given) == 2:
        return (coordinates.parse(given[0], "the response"),
                coordinates.parse(given[1], "the reference"))
    if len(given) == 4:
        return (coordinates.words(given[0], given[1], "the response"),
                coordinates.words(given[2], given[3], "the reference"))
    raise TypeError("a record is found by two coordinates (\"17Y+\", "
                    "\"1Z+\") or by node, direction, node2, direction2")


def _short_function(name):
    return "FRF" if name == "frequency response function" else name


def _quantity_fields(x_quantity, y_quantity, function):
    """The header fields of what a new record measures."""
    result = {}
    if x_quantity is not None:
        result.update(names.characteristic_fields(
            names.X_CHARACTERISTIC, names.quantity_code(x_quantity)))
    if y_quantity is not None:
        numerator, denominator = names.ordinate_codes(y_quantity)
        result.update(names.characteristic_fields(names.Y_CHARACTERISTIC,
                                                  numerator))
        result.update(names.characteristic_fields(
            names.DENOMINATOR_CHARACTERISTIC, denominator))
    if function is not None:
        result[names.FUNCTION_FIELD] = names.function_code(function)
    return result
