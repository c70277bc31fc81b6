"""UFF data sets as dicts: reading a file's data sets 58/58b, 151 and 164
into the dict form that pyuff's users know, and writing such dicts back.

The reader walks the file once: it reads fields by column, skips binary
values by their byte count (never searching inside them), checks every
count against the bytes that follow before it allocates, and turns the
values of a data set into numpy arrays in a few vectorised steps.  Data sets
of other numbers come back as {"type": N, "raw": bytes}, their bytes from
the opening to the closing delimiter line as the file holds them.
"""

import mmap
import os
import re

import numpy as np

from . import _uff_calls

__all__ = ["read_sets", "write_sets", "UffFormatError"]

_DELIMITER = re.compile(rb"^ {0,4}-1[ \t]*\r?$", re.M)

# Ordinate data types: (ordinate words per value, double).
_ORDINATE = {2: (1, False), 4: (1, True), 5: (2, False), 6: (2, True)}

_AXES = ("abscissa", "ordinate", "orddenom", "z_axis")


class UffFormatError(ValueError):
    """A data set that does not hold together; the message names it."""


def _text(line, first, last):
    """Columns first to last (from 1) without the blanks around them;
    "NONE" stays as it stands, as pyuff gives it."""
    return line[first - 1:last].strip()


def _integer(line, first, last, what):
    field = line[first - 1:last].strip()
    if not field:
        return 0
    try:
        return int(field)
    except ValueError:
        raise UffFormatError("%s (columns %d-%d) holds %r, which is not an "
                             "integer" % (what, first, last, field)) from None


def _real(line, first, last, what):
    field = line[first - 1:last].strip().replace("D", "E").replace("d", "e")
    if not field:
        return 0.0
    try:
        return float(field)
    except ValueError:
        raise UffFormatError("%s (columns %d-%d) holds %r, which is not a "
                             "number" % (what, first, last, field)) from None


def _decode(raw):
    """A header line as text: UTF-8 where it is, else Latin-1 (both occur
    in real files), so that columns count characters."""
    try:
        return raw.decode("utf-8")
    except UnicodeDecodeError:
        return raw.decode("latin-1")


class _Reader:
    def __init__(self, data, address):
        """data: the file's bytes (bytes or a read-only mmap); address: where
        they start in memory, for the converter's number reader."""
        self.data = data
        self.address = address
        self.pos = 3 if data[:3] == b"\xef\xbb\xbf" else 0

    def line(self):
        """The next line without its line end, or None at the end."""
        data, pos = self.data, self.pos
        if pos >= len(data):
            return None
        end = data.find(b"\n", pos)
        if end < 0:
            end = len(data)
            self.pos = end
        else:
            self.pos = end + 1
        line = data[pos:end]
        return line[:-1] if line.endswith(b"\r") else line

    def next_delimiter(self):
        """Moves past the next delimiter line; its start, or -1."""
        m = _DELIMITER.search(self.data, self.pos)
        if m is None:
            self.pos = len(self.data)
            return -1
        end = self.data.find(b"\n", m.end())
        self.pos = len(self.data) if end < 0 else end + 1
        return m.start()

    def close_binary(self):
        """Moves past the closing delimiter that follows binary values
        (line ends before it allowed); without one there, past the next
        delimiter line."""
        at = self.pos
        if self.delimiter_at(at):
            while self.data[at:at + 1] in (b"\r", b"\n"):
                at += 1
            self.pos = at
            self.line()
        else:
            self.next_delimiter()

    def delimiter_at(self, at):
        """True when a closing delimiter stands at byte at (line ends
        before it allowed)."""
        data = self.data
        while at < len(data) and data[at] in b"\r\n":
            at += 1
        end = data.find(b"\n", at, at + 96)
        line = data[at:end if end >= 0 else at + 96]
        return bool(_DELIMITER.fullmatch(line.rstrip(b"\r")))

    def sets(self, types):
        while True:
            start = self.next_delimiter()
            if start < 0:
                return
            id_start = self.pos
            id_line = self.line()
            if id_line is None:
                return
            if _DELIMITER.fullmatch(id_line):
                self.pos = id_start  # two delimiters: the second opens
                continue
            head = _decode(id_line)
            try:
                number = int(head[:6])
            except ValueError:
                number = -1
            binary = head[6:7] in ("b", "B")
            wanted = types is None or number in types
            if number == 58:
                d = self.set58(head, binary, start, wanted)
            elif number in (151, 164) and not binary:
                lines = self.lines_to_delimiter(start)
                d = (_header(lines) if number == 151 else _units(lines)) if wanted else None
            else:
                if binary:
                    self.skip_binary(head, start)
                else:
                    self.lines_to_delimiter(start)
                d = {"type": number, "raw": self.data[start:self.pos]} if wanted else None
            if d is not None:
                yield d

    def lines_to_delimiter(self, start):
        lines = []
        while True:
            line = self.line()
            if line is None:
                raise UffFormatError("the data set at byte offset %d has no "
                                     "closing delimiter" % start)
            if _DELIMITER.fullmatch(line):
                return lines
            if len(lines) < 16:
                lines.append(_decode(line))

    def binary_counts(self, head, start):
        try:
            lines, count = int(head[19:31]), int(head[31:43])
        except ValueError:
            raise UffFormatError("the binary data set at byte offset %d gives "
                                 "no line and byte counts" % start) from None
        if lines < 0 or count < 0:
            raise UffFormatError("the binary data set at byte offset %d gives "
                                 "negative counts" % start)
        return lines, count

    def skip_binary(self, head, start):
        lines, count = self.binary_counts(head, start)
        for _ in range(lines):
            if self.line() is None:
                raise UffFormatError("the file ends inside the header of the "
                                     "data set at byte offset %d" % start)
        if count > len(self.data) - self.pos:
            raise UffFormatError("the byte count %d of the data set at byte "
                                 "offset %d reaches past the end of the file"
                                 % (count, start))
        self.pos += count
        self.close_binary()

    def set58(self, head, binary, start, wanted):
        where = "data set 58%s at byte offset %d" % ("b" if binary else "", start)
        header = []
        for _ in range(11):
            line = self.line()
            if line is None or _DELIMITER.fullmatch(line):
                raise UffFormatError("%s: it ends inside its 11 header lines" % where)
            header.append(_decode(line))
        try:
            d = _fields58(header)
        except UffFormatError as e:
            raise UffFormatError("%s: %s" % (where, e)) from None
        d["binary"] = 1 if binary else 0
        ordinate = _ORDINATE.get(d["ord_data_type"])
        if ordinate is None:
            raise UffFormatError("%s: its ordinate data type %d is none of 2, 4, "
                                 "5 and 6" % (where, d["ord_data_type"]))
        n = d["num_pts"]
        if n < 0:
            raise UffFormatError("%s: record 7 gives %d values" % (where, n))
        even = d["abscissa_spacing"] == 1
        self.ordinate_type = d["ord_data_type"]
        if binary:
            numbers = self.binary_values(head, where, n, ordinate, even)
        else:
            numbers = self.ascii_values(where, n, ordinate, even)
        if not wanted:
            return None
        k = ordinate[0]
        per = k + (0 if even else 1)
        if even:
            x = np.arange(n, dtype=np.float64)
            x *= d["abscissa_inc"]
            x += d["abscissa_min"]
            d["x"] = x
            y = numbers
        else:
            table = numbers.reshape(n, per)
            d["x"] = table[:, 0].copy()
            y = np.ascontiguousarray(table[:, 1:])
        # numbers is the reader's own array: real and imaginary parts that
        # stand side by side are viewed as complex values without a copy.
        d["data"] = y.reshape(-1).view(np.complex128) if k == 2 else y.reshape(-1)
        return d

    def ascii_values(self, where, n, ordinate, even):
        k = ordinate[0]
        total = n * (k + (0 if even else 1))
        begin = self.pos
        if total > len(self.data) - begin:
            raise UffFormatError("%s: record 7 gives %d values, more than the %d "
                                 "bytes left hold" % (where, n, len(self.data) - begin))
        # The columns are read by the converter's own reader, in C, up to
        # the closing delimiter.
        status, numbers, consumed, reason = _uff_calls.read_numbers(
            self.address, len(self.data), begin, self.ordinate_type, even, total)
        if status != _uff_calls.OK:
            raise UffFormatError("%s: %s" % (where, reason))
        self.pos = begin + consumed
        if len(numbers) != total:
            raise UffFormatError("%s: its values hold %d numbers where record 7 "
                                 "asks for %d" % (where, len(numbers), total))
        return numbers

    def binary_values(self, head, where, n, ordinate, even):
        k, double = ordinate
        lines, count = self.binary_counts(head, 0)
        try:
            order = int(head[7:13] or 0)
        except ValueError:
            order = -1
        if order not in (1, 2):
            raise UffFormatError("%s: its byte order %d is neither 1 nor 2"
                                 % (where, order))
        fmt = head[13:19].strip()
        if fmt not in ("", "0", "2"):
            raise UffFormatError("%s: its floating-point format %s is not 2 "
                                 "(IEEE 754)" % (where, fmt))
        size = 8 if double else 4
        if even:
            layouts = [(n * k * size, 0)]
        elif not double:
            layouts = [(n * (k + 1) * 4, 4)]
        else:
            layouts = [(n * (8 + 8 * k), 8), (n * (4 + 8 * k), 4)]
        left = len(self.data) - self.pos
        chosen = next((l for l in layouts if l[0] == count), None)
        if chosen is None:
            # A writer's miscount: the layout wins where the closing
            # delimiter stands exactly where its values end.
            chosen = next((l for l in layouts if l[0] <= left and
                           self.delimiter_at(self.pos + l[0])), None)
        if chosen is None:
            raise UffFormatError("%s: its byte count %d fits none of %s bytes of "
                                 "its %d values" % (where, count,
                                                    " or ".join(str(l[0]) for l in layouts), n))
        nbytes, xsize = chosen
        if nbytes > left:
            raise UffFormatError("%s: its values reach past the end of the file" % where)
        at = self.pos
        self.pos += nbytes
        self.close_binary()
        e = "<" if order == 1 else ">"
        if even or not double or xsize == 8:
            values = np.frombuffer(self.data, dtype="%sf%d" % (e, size),
                                   count=nbytes // size, offset=at)
            return values.astype(np.float64)
        rec = np.frombuffer(self.data, dtype=np.dtype([("x", e + "f4"), ("y", e + "f8", (k,))]),
                            count=n, offset=at)
        out = np.empty((n, k + 1))
        out[:, 0] = rec["x"]
        out[:, 1:] = rec["y"]
        return out.ravel()


def _fields58(h):
    r6, r7 = h[5], h[6]
    d = {"type": 58}
    for i in range(5):
        d["id%d" % (i + 1)] = h[i].rstrip()
    d["func_type"] = _integer(r6, 1, 5, "record 6's function type")
    d["func_id"] = _integer(r6, 6, 15, "record 6's function identification")
    d["ver_num"] = _integer(r6, 16, 20, "record 6's version")
    d["load_case_id"] = _integer(r6, 21, 30, "record 6's load case")
    d["rsp_ent_name"] = _text(r6, 32, 41)
    d["rsp_node"] = _integer(r6, 42, 51, "record 6's response node")
    d["rsp_dir"] = _integer(r6, 52, 55, "record 6's response direction")
    d["ref_ent_name"] = _text(r6, 57, 66)
    d["ref_node"] = _integer(r6, 67, 76, "record 6's reference node")
    d["ref_dir"] = _integer(r6, 77, 80, "record 6's reference direction")
    d["ord_data_type"] = _integer(r7, 1, 10, "record 7's ordinate data type")
    d["num_pts"] = _integer(r7, 11, 20, "record 7's number of values")
    d["abscissa_spacing"] = _integer(r7, 21, 30, "record 7's abscissa spacing")
    d["abscissa_min"] = _real(r7, 31, 43, "record 7's abscissa minimum")
    d["abscissa_inc"] = _real(r7, 44, 56, "record 7's abscissa increment")
    d["z_axis_value"] = _real(r7, 57, 69, "record 7's z-axis value")
    for axis, line in zip(_AXES, h[7:11]):
        what = "the %s record" % axis
        d[axis + "_spec_data_type"] = _integer(line, 1, 10, what)
        d[axis + "_len_unit_exp"] = _integer(line, 11, 15, what)
        d[axis + "_force_unit_exp"] = _integer(line, 16, 20, what)
        d[axis + "_temp_unit_exp"] = _integer(line, 21, 25, what)
        d[axis + "_axis_lab"] = _text(line, 27, 46)
        d[axis + "_axis_units_lab"] = _text(line, 48, 67)
    return d


def _line(lines, i):
    return lines[i] if i < len(lines) else ""


def _header(lines):
    r4, r5, r7 = _line(lines, 3), _line(lines, 4), _line(lines, 6)
    return {"type": 151,
            "model_name": _line(lines, 0).strip(),
            "description": _line(lines, 1).strip(),
            "db_app": _line(lines, 2).strip(),
            "date_db_created": _text(r4, 1, 10),
            "time_db_created": _text(r4, 11, 20),
            "version_db1": _integer(r4, 21, 30, "data set 151's first version"),
            "version_db2": _integer(r4, 31, 40, "data set 151's second version"),
            "file_type": _integer(r4, 41, 50, "data set 151's file type"),
            "date_db_saved": _text(r5, 1, 10),
            "time_db_saved": _text(r5, 11, 20),
            "program": _line(lines, 5).strip(),
            "date_file_written": _text(r7, 1, 10),
            "time_file_written": _text(r7, 11, 20)}


def _units(lines):
    r1, r2, r3 = _line(lines, 0), _line(lines, 1), _line(lines, 2)
    return {"type": 164,
            "units_code": _integer(r1, 1, 10, "data set 164's units code"),
            "units_description": _text(r1, 11, 30),
            "temp_mode": _integer(r1, 31, 40, "data set 164's temperature mode"),
            "length": _real(r2, 1, 25, "data set 164's length factor"),
            "force": _real(r2, 26, 50, "data set 164's force factor"),
            "temp": _real(r2, 51, 75, "data set 164's temperature factor"),
            "temp_offset": _real(r3, 1, 25, "data set 164's temperature offset")}


def read_sets(path, types=None):
    """The data sets of a UFF file in file order, as dicts (see
    kvrlib.uff.read_sets)."""
    wanted = None if types is None else {int(t) for t in (
        [types] if isinstance(types, int) else types)}
    with open(path, "rb") as f:
        size = os.fstat(f.fileno()).st_size
        if size == 0:
            return []
        # Mapped, not read: every array made from it is a copy, so the map
        # is released before this returns.
        with mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as data:
            view = np.frombuffer(data, dtype=np.uint8)
            try:
                return list(_Reader(data, view.ctypes.data).sets(wanted))
            finally:
                del view


# Writing --------------------------------------------------------------


def _field(text, width):
    text = "NONE" if text is None or str(text) == "" else str(text)
    text = text.replace("\n", " ").replace("\r", " ")
    return text[:width].ljust(width)


def _line80(text):
    text = _field(text, 80).rstrip()
    return "NONE" if _DELIMITER.fullmatch(text.encode("utf-8", "replace")) else text


def _d25(v):
    return ("%25.17E" % float(v)).replace("E", "D")


def _text58(d, binary, nbytes):
    out = ["    -1"]
    if binary:
        out.append("%6d%c%6d%6d%12d%12d%6d%6d%12d%12d"
                   % (58, "b", 1, 2, 11, nbytes, 0, 0, 0, 0))
    else:
        out.append("    58")
    for i in range(1, 6):
        out.append(_line80(d.get("id%d" % i, "NONE")))
    out.append("%5d%10d%5d%10d %s%10d%4d %s%10d%4d"
               % (int(d.get("func_type", 0)), int(d.get("func_id", 0)),
                  int(d.get("ver_num", 0)), int(d.get("load_case_id", 0)),
                  _field(d.get("rsp_ent_name"), 10), int(d.get("rsp_node", 0)),
                  int(d.get("rsp_dir", 0)), _field(d.get("ref_ent_name"), 10),
                  int(d.get("ref_node", 0)), int(d.get("ref_dir", 0))))
    even = int(d.get("abscissa_spacing", 1)) == 1
    out.append("%10d%10d%10d%13.5E%13.5E%13.5E"
               % (int(d["ord_data_type"]), int(d["num_pts"]), 1 if even else 0,
                  float(d.get("abscissa_min", 0.0)) if even else 0.0,
                  float(d.get("abscissa_inc", 0.0)) if even else 0.0,
                  float(d.get("z_axis_value", 0.0))))
    for axis in _AXES:
        out.append("%10d%5d%5d%5d %s %s"
                   % (int(d.get(axis + "_spec_data_type", 0)),
                      int(d.get(axis + "_len_unit_exp", 0)),
                      int(d.get(axis + "_force_unit_exp", 0)),
                      int(d.get(axis + "_temp_unit_exp", 0)),
                      _field(d.get(axis + "_axis_lab"), 20),
                      _field(d.get(axis + "_axis_units_lab"), 20)))
    return ("\n".join(out) + "\n").encode("utf-8")


def _numbers58(d):
    """The stream of record 12 as an (n, per value) float64 table, and the
    dict's layout with num_pts, spacing and the step made to agree with
    its arrays."""
    data = np.asarray(d["data"])
    d = dict(d)
    ord_type = int(d.get("ord_data_type", 0))
    if ord_type not in _ORDINATE:
        ord_type = 6 if np.iscomplexobj(data) else 4
    k = _ORDINATE[ord_type][0]
    d["ord_data_type"] = ord_type
    n = len(data)
    d["num_pts"] = n
    columns = [data.real, data.imag] if k == 2 else [np.real(data)]
    x = d.get("x")
    even = int(d.get("abscissa_spacing", 1 if x is None else 0)) == 1
    if x is not None and even and n > 1:
        x = np.asarray(x, dtype=np.float64)
        d.setdefault("abscissa_min", float(x[0]))
        d.setdefault("abscissa_inc", float(x[1] - x[0]))
    if not even:
        if x is None:
            raise ValueError("a data set 58 of uneven spacing needs its x")
        columns.insert(0, np.asarray(x, dtype=np.float64))
    d["abscissa_spacing"] = 1 if even else 0
    table = np.column_stack([np.asarray(c, dtype=np.float64) for c in columns])
    return d, table, _ORDINATE[ord_type][1], k, even


def _write58(d, binary):
    d, table, double, k, even = _numbers58(d)
    if binary:
        if double and not even:
            rec = np.empty(len(table), dtype=np.dtype([("x", "<f8"), ("y", "<f8", (k,))]))
            rec["x"] = table[:, 0]
            rec["y"] = table[:, 1:]
            raw = rec.tobytes()
        else:
            raw = table.astype("<f8" if double else "<f4").tobytes()
        return _text58(d, True, len(raw)) + raw + b"    -1\n"
    if not double:
        widths = [13] * 6
    elif even:
        widths = [20] * 4
    elif k == 1:
        widths = [13, 20, 13, 20]
    else:
        widths = [13, 20, 20]
    flat = table.ravel()
    formats = ["%13.5E" if w == 13 else "%20.12E" for w in widths]
    per_line = len(widths)
    full = len(flat) // per_line * per_line
    body = ""
    if full:
        body = ("".join(formats) + "\n") * (full // per_line) % tuple(flat[:full])
    if full < len(flat):
        body += "".join(formats[:len(flat) - full]) % tuple(flat[full:]) + "\n"
    return _text58(d, False, 0) + body.encode("ascii") + b"    -1\n"


def _write151(d):
    lines = ["    -1", "   151"]
    for key in ("model_name", "description", "db_app"):
        lines.append(_line80(d.get(key, "NONE")))
    lines.append("%s%s%10d%10d%10d" % (_field(d.get("date_db_created"), 10),
                                       _field(d.get("time_db_created"), 10),
                                       int(d.get("version_db1", 0)),
                                       int(d.get("version_db2", 0)),
                                       int(d.get("file_type", 0))))
    lines.append(_field(d.get("date_db_saved"), 10) + _field(d.get("time_db_saved"), 10))
    lines.append(_line80(d.get("program", "NONE")))
    lines.append(_field(d.get("date_file_written"), 10)
                 + _field(d.get("time_file_written"), 10))
    lines.append("    -1")
    return ("\n".join(lines) + "\n").encode("utf-8")


def _write164(d):
    lines = ["    -1", "   164",
             "%10d%s%10d" % (int(d.get("units_code", 1)),
                             _field(d.get("units_description", "SI"), 20),
                             int(d.get("temp_mode", 2))),
             _d25(d.get("length", 1.0)) + _d25(d.get("force", 1.0)) + _d25(d.get("temp", 1.0)),
             _d25(d.get("temp_offset", 0.0)),
             "    -1"]
    return ("\n".join(lines) + "\n").encode("ascii")


def encode_set(d, binary=False):
    """The bytes of one data set dict."""
    kind = int(d["type"])
    if "raw" in d:
        raw = bytes(d["raw"])
        return raw if raw.endswith(b"\n") else raw + b"\n"
    if kind == 58:
        return _write58(d, binary or bool(d.get("binary", 0)))
    if kind == 151:
        return _write151(d)
    if kind == 164:
        return _write164(d)
    raise ValueError("a data set of type %d needs its bytes as \"raw\"" % kind)


def write_sets(path, sets, binary=False, mode="w"):
    """Writes the data set dicts into path (see kvrlib.uff.write_sets)."""
    if isinstance(sets, dict):
        sets = [sets]
    chunks = [encode_set(d, binary) for d in sets]
    with open(path, mode + "b") as f:
        for c in chunks:
            f.write(c)

