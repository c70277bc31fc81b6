"""KVR files: opening, attributes, the directory, and writing records."""

import ctypes
import dataclasses
import io
import os
import sys
import warnings

import numpy as np

from . import _words
from . import fields
from . import values as layout
from ._library import (BLOCK_WORDS, ENTRIES_PER_BLOCK, ENTRY_WORDS, LOCK,
                       library)
from .errors import DamagedFile, FileExists, RecordNotFound, check, error
from .record import Record, header_fits

_byref = ctypes.byref
_c_int = ctypes.c_int

MODES = ("r", "r+", "create")

# Attribute codes of the file-level attributes.
_TITLE, _TEXT, _SHORT_1, _CREATED, _SHORT_2, _CHANGED = (
    4001, 4002, 4005, 4006, 4007, 4008)
_PROTECTION, _TYPE, _NEXT_SET, _RECORDS, _NEXT_MEASUREMENT = (
    4051, 4054, 4055, 4056, 4057)
_TEXT_ROOM = {_TITLE: 80, _TEXT: 1024, _SHORT_1: 20, _CREATED: 20,
              _SHORT_2: 20, _CHANGED: 20}

# Write modes of kvrfuw: a version assigned anew, or the header's own.
_ASSIGN_VERSION, _GIVEN_VERSION = 2, 3

_VERSION_CODES = {None: -1, "highest": -1, "lowest": -2}

# Words of the numeric header block: data type, spacing code, number of
# values.
_W_DATA_TYPE, _W_SPACING, _W_COUNT = 12, 13, 14

_FLOAT32 = np.dtype(np.float32)

# Reads of more words than this are first checked against the file's size.
_LARGE_READ = 1 << 20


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


def open(path, mode="r", file_type=1):  # noqa: A001 - kvrlib.open by design
    """Opens a KVR file and returns a File (a context manager).

    mode "r" reads, "r+" reads and writes an existing file, "create" makes a
    new file of file_type (FileExists when there is one).  The unit number
    is chosen by the package."""
    if mode not in MODES:
        raise ValueError("mode must be one of %s, not %r" % (MODES, mode))
    return File(path, mode, file_type)


class File:
    """An open KVR file.  Close it (or use ``with``) to release its unit."""

    def __init__(self, path, mode, file_type):
        self._lib = library()
        self.path = os.fspath(path)
        self.mode = mode
        self._name = os.fsencode(self.path)
        self._unit = None
        with LOCK:
            unit = self._choose_unit()
            self._open(unit, mode, file_type)
            self._unit = unit
            self._unit_ref = _byref(_c_int(unit))
            self._scratch = _Scratch(self._lib)
            self._spare_values = []
            self.file_type = file_type

    # Opening and closing -----------------------------------------------

    def _choose_unit(self):
        used = self._lib.units_in_use()
        unit = 1
        while unit in used:
            unit += 1
        return unit

    def _open(self, unit, mode, file_type):
        ftype = _c_int(file_type)
        u = _c_int(unit)
        status = _c_int(0)
        exists = "%s: a file of that name exists already" % self.path
        if mode == "create":
            if os.path.lexists(self.path):
                raise FileExists(exists)
            self._lib.kvropn(_byref(ftype), _byref(u), self._name,
                             _byref(status))
            routine = "kvropn"
        elif mode == "r+" and os.access(self.path, os.W_OK):
            # kvropn takes the file's writing lock: a second writer is
            # refused here rather than at its first write.  (A file that is
            # missing or cannot be written goes to kvropo, which says so.)
            self._lib.kvropn(_byref(ftype), _byref(u), self._name,
                             _byref(status))
            routine = "kvropn"
            if status.value in (0, -5):
                status.value = 0
        else:
            self._lib.kvropo(_byref(ftype), _byref(u), self._name,
                             _byref(status))
            routine = "kvropo"
        failure = None
        if mode == "create" and status.value == -5:
            failure = FileExists(exists, -5, routine)   # made meanwhile
        elif status.value != 0:
            failure = error(status.value, routine, self.path)
        elif mode == "r+" and ftype.value < 0:
            failure = PermissionError("%s: the file can be opened for reading "
                                      "only" % self.path)
        if failure is not None:
            self._release(unit, failure)
            raise failure

    def _release(self, unit, failure):
        """Closes unit after a failed open, for the library may have left
        the file entered or open in the record file service.  A failure of
        that close is noted on the open's failure."""
        u = _c_int(unit)
        status = _c_int(0)
        self._lib.kvrclo(_byref(u), self._name, _byref(status))
        # 3: the service held nothing under the unit, as most failures leave it.
        if status.value not in (0, 3) and hasattr(failure, "add_note"):
            failure.add_note(str(error(status.value, "kvrclo", self.path)))

    @property
    def closed(self):
        return self._unit is None

    @property
    def unit(self):
        """The unit number the package chose (None once closed)."""
        return self._unit

    def close(self):
        """Closes the file; a second close does nothing."""
        if self._unit is None:
            return
        status = _c_int(0)
        with LOCK:
            self._lib.kvrclo(self._unit_ref, self._name, _byref(status))
            self._unit = None
        check(status.value, "kvrclo", self.path)

    def __enter__(self):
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

    def _ready(self, write=False):
        if self._unit is None:
            raise ValueError("%s is closed" % self.path)
        if write and self.mode == "r":
            raise io.UnsupportedOperation("%s is open for reading only"
                                          % self.path)

    # Attributes --------------------------------------------------------

    def _read_text(self, code):
        room = _TEXT_ROOM[code]
        buf = ctypes.create_string_buffer(room)
        c = _c_int(code)
        nch = _c_int(0)
        status = _c_int(0)
        self._lib.kvrrfc(_byref(c), self._unit_ref, _byref(nch), buf, room,
                         _byref(status))
        check(status.value, "kvrrfc", "%s attribute %d" % (self.path, code))
        return _words.decode(buf.raw[:min(max(nch.value, 0), room)])

    def _read_integers(self, codes):
        c = np.array(codes, np.int32)
        v = np.zeros(len(codes), np.int32)
        n = _c_int(len(codes))
        status = _c_int(0)
        self._lib.kvrrfi(_byref(n), c.ctypes.data, self._unit_ref,
                         v.ctypes.data, _byref(status))
        check(status.value, "kvrrfi", self.path)
        return v.tolist()

    def _read_file_header(self):
        block = np.zeros(BLOCK_WORDS, np.int32)
        b = _c_int(1)
        n = _c_int(BLOCK_WORDS)
        status = _c_int(0)
        self._lib.rdblk(self._unit_ref, _byref(b), _byref(n), block.ctypes.data,
                        _byref(status))
        check(status.value, "rdblk", "%s header block" % self.path)
        return block

    @property
    def info(self):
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
            next_measurement=next_meas, directory_blocks=int(header[127]),
            last_block=int(header[126]))

    def _set_text(self, code, text):
        self._ready(write=True)
        raw = _words.encode(text)
        c = _c_int(code)
        status = _c_int(0)
        with LOCK:
            self._lib.kvrstc(_byref(c), self._unit_ref, raw, len(raw),
                             _byref(status))
        check(status.value, "kvrstc", "%s attribute %d" % (self.path, code))

    def _get_text(self, code):
        self._ready()
        with LOCK:
            return self._read_text(code)

    title = property(lambda self: self._get_text(_TITLE),
                     lambda self, t: self._set_text(_TITLE, t),
                     doc="The title, up to 80 characters (longer is cut).")
    text = property(lambda self: self._get_text(_TEXT),
                    lambda self, t: self._set_text(_TEXT, t),
                    doc="The long text, stored in lines of at most 60 "
                        "characters broken at blanks; what does not fit in "
                        "the text block is dropped.")
    short_text_1 = property(lambda self: self._get_text(_SHORT_1),
                            lambda self, t: self._set_text(_SHORT_1, t),
                            doc="The first short text, up to 20 characters.")
    short_text_2 = property(lambda self: self._get_text(_SHORT_2),
                            lambda self, t: self._set_text(_SHORT_2, t),
                            doc="The second short text, up to 20 characters.")

    @property
    def protected(self):
        """The protection flag.  A file protected or unprotected while open
        keeps the access it was opened with until it is opened again."""
        self._ready()
        with LOCK:
            return self._read_integers([_PROTECTION])[0] == 1

    @protected.setter
    def protected(self, value):
        self._ready(write=True)
        n = _c_int(1)
        c = _c_int(_PROTECTION)
        v = _c_int(1 if value else 0)
        status = _c_int(0)
        with LOCK:
            self._lib.kvrsti(_byref(n), _byref(c), self._unit_ref, _byref(v),
                             _byref(status))
        check(status.value, "kvrsti", self.path)

    # The directory -----------------------------------------------------

    def __len__(self):
        self._ready()
        with LOCK:
            return self._read_integers([_RECORDS])[0]

    def records(self):
        """Every record in use, in number order."""
        return [Record(self, *row) for row in self._directory_rows().tolist()]

    def _directory_rows(self):
        """The listing of every record in use: rows of the 8 entry words."""
        self._ready()
        with LOCK:
            count = self._read_integers([_RECORDS])[0]
            self._check_record_count(count)
            rows = np.zeros((max(count, 1), ENTRY_WORDS), np.int32)
            number_range = np.zeros(2, np.int32)
            listed = _c_int(0)
            entry_words = _c_int(0)
            ftype = _c_int(1)
            status = _c_int(0)
            self._lib.kvrdir(_byref(ftype), self._unit_ref,
                             number_range.ctypes.data, _byref(listed),
                             _byref(entry_words), rows.ctypes.data,
                             _byref(status))
        check(status.value, "kvrdir", self.path)
        return rows[:listed.value]

    def _check_room(self, record, words):
        """A read of many words must lie in the file: a damaged directory
        entry and header could otherwise ask for an unbounded array."""
        blocks = os.path.getsize(self.path) // (4 * BLOCK_WORDS)
        if record.first_block + 1 + -(-words // BLOCK_WORDS) > blocks:
            raise DamagedFile("%s: record %d asks for %d words, beyond the "
                              "file's %d blocks"
                              % (self.path, record.number, words, blocks))

    def _check_record_count(self, count):
        """The listing holds as many rows as the header counts records: a
        count no directory of this file could hold is a damaged header."""
        blocks = os.path.getsize(self.path) // (4 * BLOCK_WORDS)
        if count > ENTRIES_PER_BLOCK * blocks:
            raise DamagedFile("%s: the header counts %d records, more than a "
                              "file of %d blocks can list"
                              % (self.path, count, blocks))

    def __iter__(self):
        return iter(self.records())

    def __contains__(self, number):
        try:
            self[number]
        except RecordNotFound:
            return False
        return True

    def _locate(self, lookup, number, key, context):
        ftype = _c_int(1)
        kind = _c_int(lookup)
        n = _c_int(number)
        key = np.array(key, np.int32)
        location = np.zeros(2, np.int32)
        status = _c_int(0)
        with LOCK:
            self._lib.kvrloc(_byref(ftype), self._unit_ref, _byref(kind),
                             _byref(n), key.ctypes.data, location.ctypes.data,
                             _byref(status))
        if status.value == -6:
            raise error(-6, "kvrloc", sentence="no %s in %s" % (context, self.path))
        check(status.value, "kvrloc", "%s in %s" % (context, self.path))
        return Record(self, n.value, int(location[0]), int(location[1]),
                      *key.tolist())

    def __getitem__(self, number):
        """The record numbered number (RecordNotFound, a KeyError, if none)."""
        self._ready()
        if isinstance(number, bool) or not isinstance(number, (int, np.integer)):
            raise TypeError("records are numbered by integers, not %r" % (number,))
        return self._locate(1, int(number), [0] * 5, "record %d" % number)

    def find(self, node, direction, node2, direction2, version=None):
        """The record of these coordinates: version None or "highest" for
        the highest version, "lowest" for the lowest, or a version number."""
        self._ready()
        if version is None or version in ("highest", "lowest"):
            code = _VERSION_CODES[version]
        elif isinstance(version, int) and not isinstance(version, bool) \
                and version >= 0:
            code = version
        else:
            raise ValueError("version must be None, \"highest\", \"lowest\" "
                             "or a number of 0 or more, not %r" % (version,))
        key = [_int32(node, "node"), _words.label_word(direction),
               _int32(node2, "node2"), _words.label_word(direction2), code]
        what = "record %s%s %s%s" % (node, direction, node2, direction2)
        if isinstance(version, int):
            what += " version %d" % version
        return self._locate(2, 0, key, what)

    # Reading records ---------------------------------------------------

    def _read_header_pair(self, record):
        self._ready()
        numeric = np.zeros(BLOCK_WORDS, np.int32)
        text = np.zeros(BLOCK_WORDS, np.int32)
        first = _c_int(record.first_block)
        status = _c_int(0)
        with LOCK:
            self._lib.kvrfuh(self._unit_ref, _byref(first), numeric.ctypes.data,
                             text.ctypes.data, _byref(status))
        check(status.value, "kvrfuh", "record %d in %s" % (record.number, self.path))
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
        io = self._scratch
        with LOCK:
            io.first.value = record.first_block
            io.kvrfuh(self._unit_ref, io.first_ref, io.numeric, io.text,
                      io.status_ref)
            if io.status.value:
                raise error(io.status.value, "kvrfuh", "record %d in %s"
                            % (record.number, self.path))
            numeric = io.numeric
            data_type = numeric[_W_DATA_TYPE - 1]
            spacing = numeric[_W_SPACING - 1]
            count = numeric[_W_COUNT - 1]
            per_value = layout.words_per_value(data_type, spacing)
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
            words = (ctypes.c_float * (n * per_value))()
            whole = start == 0 and stop == count
            io.value_range[0] = 0 if whole else start + 1
            io.value_range[1] = 0 if whole else stop
            io.kvrfuv(self._unit_ref, io.first_ref, io.value_range, words,
                      io.status_ref)
            if io.status.value:
                raise error(io.status.value, "kvrfuv", "record %d in %s"
                            % (record.number, self.path))
        words = np.frombuffer(words, _FLOAT32)
        if spacing == 1 and per_value == 1:
            return None, words
        return layout.from_words(words, n, data_type, spacing)

    def values_of(self, records=None, abscissa=False):
        """All values of each record (every record in use when None), as
        Record.values() gives them, in one list.  See iter_values."""
        return list(self.iter_values(records, abscissa))

    def iter_values(self, records=None, abscissa=False):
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
            numbers = np.array([r.number for r in records], np.int64)
            firsts = np.array([r.first_block for r in records], np.int64)
            blocks = np.array([r.blocks for r in records], np.int64)
        self._check_blocks_in_file(numbers, firsts, blocks)
        room = np.maximum(blocks.astype(np.int64) - 2, 0) * BLOCK_WORDS
        ends = np.cumsum(room)
        start, base = 0, 0
        while start < len(firsts):
            # At least one record a run, and runs of at most _MANY_WORDS.
            stop = max(start + 1, int(np.searchsorted(
                ends, base + _MANY_WORDS, side="right")))
            yield from self._read_many(numbers[start:stop], firsts[start:stop],
                                       int(ends[stop - 1]) - base, abscissa)
            start, base = stop, int(ends[stop - 1])

    def _read_many(self, numbers, firsts, room, abscissa):
        """The values of the records at firsts, read in one kvrfuvn call
        into an array of room words, as an iterable."""
        self._ready()
        n = len(firsts)
        io = self._scratch
        io.many_arrays(n)
        io.firsts[:n] = firsts
        data = self._value_buffer(room)
        io.many_n.value, io.many_room.value = n, room
        with LOCK:
            io.kvrfuvn(self._unit_ref, io.many_n_ref, io.firsts_ptr,
                       io.many_room_ref, data.ctypes.data, io.offsets_ptr,
                       io.headers_ptr, io.many_done_ref, io.status_ref)
        if io.status.value:
            raise error(io.status.value, "kvrfuvn", "record %d in %s"
                        % (int(numbers[io.many_done.value]), self.path))
        offsets = io.offsets[:n]
        layouts = io.headers[:n, _W_DATA_TYPE - 1:_W_COUNT]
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
        return self._each_values(data, offsets.copy(), layouts.copy(),
                                 abscissa)

    @staticmethod
    def _each_values(data, offsets, layouts, abscissa):
        for i in range(len(offsets)):
            data_type, spacing, count = (int(v) for v in layouts[i])
            per_value = layout.words_per_value(data_type, spacing)
            at = int(offsets[i])
            run = data[at:at + count * per_value]
            if spacing == 1 and per_value == 1:
                x, y = None, run
            else:
                x, y = layout.from_words(run, count, data_type, spacing)
            yield (x, y) if abscissa else y

    def _value_buffer(self, words):
        """An array of at least words floats for a run of records.  An array
        of an earlier run is taken again when no result of it is held any
        more (nothing but this file refers to it), which spares the making of
        fresh memory for every run of a long read.  Two are kept, because a
        caller usually still holds the last result of one run while the next
        is read."""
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
        bad = (blocks < 0) | (firsts.astype(np.int64) + blocks - 1 > size)
        if np.any(bad):
            number = int(numbers[np.argmax(bad)])
            raise DamagedFile("%s: record %d claims blocks beyond the file's "
                              "%d" % (self.path, number, size))

    # Writing records ---------------------------------------------------

    def write(self, values, node=None, direction=None, node2=None,
              direction2=None, number=None, version=None, header=None,
              texts=None, abscissa=None):
        """Writes a new record and returns it.

        values follow the convention of kvrlib.values; the data type is
        taken from header (field 60 or "data_type") or else from the values
        (complex: 5, real pairs: 7, real: 2), the spacing code from header
        or else from abscissa (given: 0, none: 1).  header maps numeric
        fields (numbers or names) to values over the library's default
        header, texts maps text fields to texts.  number None takes the next
        free number; version None lets the directory assign the version."""
        self._ready(write=True)
        header = {fields.number_of(f): v for f, v in (header or {}).items()}
        values = np.asarray(values)
        if values.ndim not in (1, 2):
            raise ValueError("values must be an array of shape (n,) or (n, 2)")
        data_type = header.setdefault(60, layout.infer_data_type(values))
        spacing = header.setdefault(65, 0 if abscissa is not None else 1)
        header[66] = len(values)
        for f, v in ((52, node), (53, direction), (55, node2), (56, direction2)):
            if v is not None:
                header[f] = v
        if version is not None:
            header[2] = version
        numeric = np.zeros(BLOCK_WORDS, np.int32)
        text = np.zeros(BLOCK_WORDS, np.int32)
        with LOCK:
            self._lib.kvrfud(numeric.ctypes.data, text.ctypes.data)
            for f, v in header.items():
                _put_field(self._lib, numeric, f, v)
            for f, t in (texts or {}).items():
                _put_text(self._lib, numeric, text, fields.number_of(f), t)
            # The fields are the library's to check first; then the values
            # must fit the data type and spacing code they accepted.
            words = layout.to_words(values, data_type, spacing, abscissa)
            mode = _ASSIGN_VERSION if version is None else _GIVEN_VERSION
            number = 0 if number is None else _int32(number, "number")
            record_number = self._put_record(mode, number, None, numeric,
                                             text, words)
        return self[record_number]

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
                                 "values" % (start, start + n - 1, record.count))
        words = layout.to_words(values, data_type, spacing, abscissa)
        with LOCK:
            self._put_record(_GIVEN_VERSION, record.number,
                             (start + 1, start + n), numeric, text, words)
        record._pair = None

    def _put_record(self, mode, number, value_range, numeric, text, words):
        m = _c_int(mode)
        n = _c_int(number)
        key = np.zeros(5, np.int32)
        vr = np.array(value_range or (0, 0), np.int32)
        status = _c_int(0)
        self._lib.kvrfuw(self._unit_ref, _byref(m), _byref(n), key.ctypes.data,
                         vr.ctypes.data, numeric.ctypes.data, text.ctypes.data,
                         words.ctypes.data, _byref(status))
        what = "record %d" % number if number else "a new record"
        check(status.value, "kvrfuw", "%s in %s" % (what, self.path))
        return n.value


# Words read by one kvrfuvn call at most (2 MiB of values; two such arrays
# are kept for reuse).
_MANY_WORDS = 1 << 19


class _Scratch:
    """Arguments of the value reads, made once a file: the reads of many
    records cost the library's work, not the making of arguments."""

    def __init__(self, lib):
        self.kvrfuh = lib.fast["kvrfuh"]
        self.kvrfuv = lib.fast["kvrfuv"]
        self.numeric = (ctypes.c_int * BLOCK_WORDS)()
        self.text = (ctypes.c_int * BLOCK_WORDS)()
        self.value_range = (ctypes.c_int * 2)()
        self.first = _c_int(0)
        self.first_ref = _byref(self.first)
        self.status = _c_int(0)
        self.status_ref = _byref(self.status)
        self.kvrfuvn = lib.kvrfuvn
        self.many_n, self.many_room, self.many_done = (_c_int(0), _c_int(0),
                                                       _c_int(0))
        self.many_n_ref = _byref(self.many_n)
        self.many_room_ref = _byref(self.many_room)
        self.many_done_ref = _byref(self.many_done)
        self.firsts = np.zeros(0, np.int32)
        self.offsets = np.zeros(0, np.int32)
        self.headers = np.zeros((0, BLOCK_WORDS), np.int32)

    def many_arrays(self, n):
        """Room for the arguments of a kvrfuvn call of n records."""
        if len(self.firsts) < n:
            self.firsts = np.zeros(n, np.int32)
            self.offsets = np.zeros(n, np.int32)
            self.headers = np.zeros((n, BLOCK_WORDS), np.int32)
            self.firsts_ptr = self.firsts.ctypes.data
            self.offsets_ptr = self.offsets.ctypes.data
            self.headers_ptr = self.headers.ctypes.data


def _put_field(lib, numeric, field, value):
    """Sets one numeric header field through the library's setters."""
    f = np.array([field], np.int32)
    one = _c_int(1)
    status = _c_int(0)
    if fields.is_real(field):
        v = np.array([value], np.float32)
        lib.aptfur(_byref(one), f.ctypes.data, numeric.ctypes.data,
                   v.ctypes.data, _byref(status))
        check(status.value, "aptfur", "header field %d" % field)
        return
    if fields.is_text(field):
        raise ValueError("field %d is a text field: pass it in texts=" % field)
    if field in fields.LABEL_FIELDS and isinstance(value, str):
        value = _words.label_word(value)
    v = np.array([_int32(value, "header field %d" % field)], np.int32)
    lib.aptfui(_byref(one), f.ctypes.data, numeric.ctypes.data, v.ctypes.data,
               _byref(status))
    check(status.value, "aptfui", "header field %d" % field)


def _int32(value, what):
    """value as a word: an integer that 32 bits hold."""
    if isinstance(value, bool) or not isinstance(value, (int, np.integer)):
        raise TypeError("%s takes an integer, not %r" % (what, value))
    if not -2**31 <= int(value) < 2**31:
        raise ValueError("%s takes a 32-bit integer, not %d" % (what, value))
    return int(value)


def _put_text(lib, numeric, text, field, value):
    """Sets one text field through the library (aptfuc)."""
    if field in fields.COORDINATE_TEXT_FIELDS:
        raise ValueError("field %d is rendered from the coordinates: give "
                         "node= and direction= instead" % field)
    raw = _words.encode(value, "text field %d" % field)
    f = _c_int(field)
    length = _c_int(len(raw))
    status = _c_int(0)
    lib.aptfuc(_byref(f), numeric.ctypes.data, text.ctypes.data, raw,
               _byref(length), _byref(status))
    check(status.value, "aptfuc", "text field %d" % field)
