"""KVR files in xarray: records as DataArrays, and a backend that opens a
file as a lazy Dataset.

    import xarray as xr, kvrlib.xarray
    ds = xr.open_dataset("run.afu", engine="kvr", function="FRF")
    ds.data.sel(frequency=slice(10, 200))           # reads only then
    m = xr.open_dataset("run.afu", engine="kvr", layout="matrix",
                        function="FRF")             # response x reference
    xr.open_mfdataset(["a.afu", "b.afu"], engine="kvr", combine="nested",
                      concat_dim="file")

engine="kvr" is registered for an installed package (the entry point of
group xarray.backends); from a source tree give the class itself:
engine=kvrlib.xarray.KvrBackendEntrypoint.

Opening reads the directory and the record headers, never values (but
for an abscissa stored with each value, which is read from the first
record); a selection reads only the records it needs, in one many-record
read a file.  The lazy array holds the path and the directory entries, not
an open file, so it pickles: datasets work on dask.distributed, whose
workers open the file themselves.

Needs xarray (Debian: python3-xarray).
"""

import os

import numpy as np

from .catalogue import require

xr = require("xarray")

from xarray.backends import BackendArray, BackendEntrypoint  # noqa: E402
from xarray.core import indexing  # noqa: E402

from . import _calls  # noqa: E402
from .errors import DamagedFile  # noqa: E402
from .record import header_fits  # noqa: E402
from . import labelled  # noqa: E402
from .labelled import RECORD_DIM, WORD_DIM  # noqa: E402

# The name of the data variable of a Dataset of records.
VARIABLE = "data"
# The dimension open_mfdataset stacks files along (concat_dim="file"),
# and the scalar coordinate that names each dataset's file.
FILE_DIM = "file"
LAYOUTS = ("records", "matrix")
_VERSIONS = (None, "highest", "lowest")


def record_array(record) -> "xr.DataArray":
    """Record.to_xarray: the values over the abscissa dimension."""
    x, y = labelled.record_values(record)
    dim = labelled.dimension_name(record.x_quantity.name)
    dims = (dim,) if y.ndim == 1 else (dim, WORD_DIM)
    return xr.DataArray(
        np.array(y), dims=dims,
        coords={dim: xr.Variable(dim, x, labelled.abscissa_attrs(record))},
        name=VARIABLE, attrs=labelled.record_attrs(record))


# Choosing records ---------------------------------------------------------

def choose(f, records=None, function=None, response=None, reference=None,
           version=None):
    """The records of file f that the filters choose, in number order,
    their headers read in one call: records (Records or numbers) or every
    record, of that function kind, response and reference coordinate;
    version a number, None for every version, "highest" or "lowest" for
    that version of each coordinate pair and function kind."""
    if version not in _VERSIONS and (
            isinstance(version, bool)
            or not isinstance(version, (int, np.integer)) or version < 0):
        raise ValueError("version is a number, \"highest\", \"lowest\" or "
                         "None (every version), not %r" % (version,))
    if records is None:
        found = f.records(response=response, reference=reference)
    else:
        found = [r if not isinstance(r, (int, np.integer)) else f[int(r)]
                 for r in records]
        if response is not None or reference is not None:
            keep = {r.number for r in f.records(response=response,
                                                reference=reference)}
            found = [r for r in found if r.number in keep]
    if found:
        # A damaged entry or header must not size an array: the records
        # lie in the file and their values fit in their blocks.
        f._check_blocks_in_file(*(np.array(column, np.int64) for column in zip(
            *((r.number, r.first_block, r.blocks) for r in found))))
        f._read_headers(found)
        for r in found:
            try:
                header_fits(r.data_type, r.spacing, r.n_values, r.blocks)
            except DamagedFile as e:
                raise DamagedFile("%s: record %d: %s"
                                  % (f.path, r.number, e)) from None
    if function is not None:
        from . import names
        code = names.function_code(function)
        found = [r for r in found if r.function_code == code]
    if isinstance(version, (int, np.integer)):
        found = [r for r in found if r.version == version]
    elif version is not None:
        best = {}
        for r in found:
            key = (r.node, r._label, r.node2, r._label2, r.function_code)
            if key not in best or (r.version > best[key].version) == (
                    version == "highest"):
                best[key] = r
        kept = {id(r) for r in best.values()}
        found = [r for r in found if id(r) in kept]
    return found


def _abscissa(records, key):
    """The abscissa the records share: from start and step, or the stored
    abscissa of the first record."""
    n, _, even, start, step, _ = key
    if even:
        return start + np.arange(n, dtype=np.float64) * step
    x, _ = records[0].values(abscissa=True)
    return x.astype(np.float64)


def _rows(records):
    return np.array([[r.number, r.first_block, r.blocks, r.node, r._label,
                      r.node2, r._label2, r.version] for r in records],
                    np.int64).reshape(-1, 8)


# The lazy array -----------------------------------------------------------

class RecordsArray(BackendArray):
    """The values of records of one file as an array whose leading axes
    index a grid of records (one axis: a list of records; two: response
    by reference, -1 where there is no record) and whose last axes are the
    values (and the two words of data types 6 to 8).

    It holds the path, the records' directory entries and the abscissa
    they share, never an open file: a read opens the file, reads the
    records the key selects in one many-record read and closes it, so the
    array pickles and reads in any process."""

    def __init__(self, path, rows, grid, n_values, data_type, abscissa,
                 stored_abscissa):
        self.path = os.fspath(path)
        self.rows = rows
        self.grid = grid
        empty = labelled.empty_values(data_type)
        self.dtype = np.dtype(empty.dtype)
        self.shape = grid.shape + (n_values,) + empty.shape[1:]
        self.abscissa = abscissa
        self.stored_abscissa = stored_abscissa
        self.library = None if _calls._loaded is None else _calls._loaded.path

    def __getitem__(self, key):
        return indexing.explicit_indexing_adapter(
            key, self.shape, indexing.IndexingSupport.OUTER,
            self._raw_indexing_method)

    def _raw_indexing_method(self, key):
        lead = self.grid.ndim
        cells = _outer(self.grid, key[:lead])
        wanted = np.unique(cells[cells >= 0])
        tail = self.shape[lead:]
        out = np.full(cells.shape + tail, np.nan, self.dtype)
        if len(wanted):
            values = self.read(wanted)
            at = np.searchsorted(wanted, cells[cells >= 0])
            out[cells >= 0] = values[at]
        return _outer(out, (slice(None),) * cells.ndim + tuple(key[lead:]))

    def read(self, rows):
        """The values of the records at these rows, stacked."""
        from .file import open as open_file
        from .record import Record
        if self.library is not None and _calls._loaded is None:
            _calls.load(self.library)
        with open_file(self.path) as f:
            records = [Record(f, *self.rows[i].tolist()) for i in rows]
            read = f.values_of(records, abscissa=self.stored_abscissa)
        if self.stored_abscissa:
            for record, (x, _) in zip(records, read):
                if x is None or not np.array_equal(
                        x.astype(np.float64), self.abscissa):
                    raise ValueError(
                        "%s: record %d stores another abscissa than the "
                        "first record of the array: open its records apart"
                        % (self.path, record.number))
            read = [y for _, y in read]
        stack = np.empty((len(rows),) + self.shape[self.grid.ndim:],
                         self.dtype)
        for i, y in enumerate(read):
            if y.shape != stack.shape[1:]:
                raise ValueError("%s: record %d holds %d values, not the "
                                 "%d of the array: the file changed"
                                 % (self.path, records[i].number, len(y),
                                    stack.shape[1]))
            stack[i] = y
        return stack


def _outer(array, key):
    """array indexed by key one axis after another (outer indexing): an
    integer drops its axis, a slice or an integer array keeps it."""
    axis = 0
    for k in key:
        if isinstance(k, (int, np.integer)):
            array = np.take(array, int(k), axis=axis)
        else:
            array = array[(slice(None),) * axis + (k,)]
            axis += 1
    return array


# Datasets -------------------------------------------------------------------

def _record_coords(records, dim):
    coords = {}
    for name in labelled.RECORD_COORDS:
        values = [getattr(r, name) for r in records]
        coords[name] = (dim, np.array(values, dtype=object if isinstance(
            values[0] if values else 0, str) else np.int64))
    return coords


def _common_attrs(records):
    """The attributes every record shares (long_name and units of the
    values, the function kind when it is one), and the coordinates of the
    record dimension for those that differ."""
    attrs, differ = {}, {}
    for name, attr, value_of in (
            ("y_quantity", "long_name", lambda r: r.y_quantity.name),
            ("y_unit", "units", lambda r: r.y_unit),
            ("function", "function", lambda r: r.function),
            ("function_code", "function_code", lambda r: r.function_code)):
        values = [value_of(r) for r in records]
        if len(set(values)) == 1:
            attrs[attr] = values[0]
        elif name.startswith("y_"):
            differ[name] = np.array(values, object)
    return attrs, differ


def _dataset(path, records, layout, data=None, abscissa=None, title=None):
    """The Dataset of records: lazy over the file at path unless data (the
    values, stacked in the records' order) is given.  abscissa: the one
    the records share, when known."""
    key = labelled.shared_layout(records, "the records of %s" % path)
    n, data_type, even, _, _, quantity = key
    if abscissa is None:
        abscissa = _abscissa(records, key)
    dim = labelled.dimension_name(quantity)
    trailing = (dim,) + ((WORD_DIM,) if labelled.empty_values(
        data_type).ndim == 2 else ())
    coords = {dim: xr.Variable(dim, abscissa,
                               labelled.abscissa_attrs(records[0]))}
    attrs, differ = _common_attrs(records)
    if layout == "records":
        grid = np.arange(len(records), dtype=np.int64)
        dims = (RECORD_DIM,) + trailing
        coords.update(_record_coords(records, RECORD_DIM))
        coords.update({k: (RECORD_DIM, v) for k, v in differ.items()})
    else:
        if differ:
            raise ValueError("%s: the records of the matrix measure different "
                             "quantities; choose with function=" % path)
        grid, matrix_coords = _matrix(path, records)
        dims = ("response", "reference") + trailing
        coords.update(matrix_coords)
    if data is None:
        values = indexing.LazilyIndexedArray(RecordsArray(
            path, _rows(records), grid, n, data_type, abscissa, not even))
    else:
        values = _fill(data, grid)
    ds_attrs = {"source": os.fspath(path)}
    if title:
        ds_attrs["title"] = title
    return xr.Dataset({VARIABLE: xr.Variable(dims, values, attrs)},
                      coords=coords, attrs=ds_attrs)


def _fill(data, grid):
    out = np.full(grid.shape + data.shape[1:], np.nan, data.dtype)
    out[grid >= 0] = data[grid[grid >= 0]]
    return out


def _matrix(path, records):
    """The grid of record positions, response by reference, and its
    coordinates.  Two records of one cell are refused: a filter must
    choose between them."""
    def ordered(pairs):
        # Coordinates by node, then direction: 3X+ before 17Y+.
        unique = sorted(set(pairs), key=lambda p: (p[1], p[2]))
        return {text: i for i, (text, _, _) in enumerate(unique)}
    responses = ordered((r.response, r.node, r.direction) for r in records)
    references = ordered((r.reference, r.node2, r.direction2)
                         for r in records)
    grid = np.full((len(responses), len(references)), -1, np.int64)
    for i, r in enumerate(records):
        cell = responses[r.response], references[r.reference]
        if grid[cell] >= 0:
            other = records[grid[cell]]
            raise ValueError(
                "%s: records %d (%s v%d) and %d (%s v%d) are both at %s / %s: "
                "choose one with function= or version="
                % (path, other.number, other.function, other.version,
                   r.number, r.function, r.version, r.response, r.reference))
        grid[cell] = i
    coords = {"response": ("response", np.array(list(responses), object)),
              "reference": ("reference", np.array(list(references), object))}
    for name in ("number", "version"):
        table = np.zeros(grid.shape, np.int64)
        table[grid >= 0] = [getattr(records[i], name) for i in grid[grid >= 0]]
        coords[name] = (("response", "reference"), table)
    return grid, coords


def open_kvr(path, layout="records", function=None, response=None,
             reference=None, version=None):
    """The Dataset that xr.open_dataset(path, engine="kvr", ...) gives."""
    from .file import open as open_file
    if layout not in LAYOUTS:
        raise ValueError("layout is \"records\" (records by abscissa) or "
                         "\"matrix\" (response by reference by abscissa), "
                         "not %r" % (layout,))
    if layout == "matrix" and version is None:
        version = "highest"
    with open_file(path) as f:
        records = choose(f, None, function, response, reference, version)
        ds = _dataset(path, records, layout, title=f.title)
    ds.coords[FILE_DIM] = os.fspath(path)
    return ds


def file_array(f, records=None, function=None, response=None,
               reference=None, version=None) -> "xr.DataArray":
    """File.to_xarray: the chosen records read now, record by abscissa."""
    chosen = choose(f, records, function, response, reference, version)
    labelled.shared_layout(chosen, "the records of %s" % f.path)
    data = np.stack([np.asarray(v) for v in f.values_of(chosen)])
    return _dataset(f.path, chosen, "records", data=data)[VARIABLE]


def catalogue_array(catalogue) -> "xr.DataArray":
    """kvrlib.to_xarray: the records of catalogue rows (columns path and
    number), read file by file, record by abscissa in the rows' order,
    with the path as a coordinate of the record dimension."""
    from .file import open as open_file
    if "problem" in catalogue and catalogue["problem"].notna().any():
        bad = catalogue[catalogue["problem"].notna()].iloc[0]
        raise ValueError("the catalogue holds rows with problems (%s: %s): "
                         "select cat[cat.problem.isna()] first"
                         % (bad["path"], bad["problem"]))
    paths = [str(p) for p in catalogue["path"]]
    numbers = [int(n) for n in catalogue["number"]]
    if not paths:
        raise ValueError("the catalogue holds no records")
    by_file = {}
    for i, p in enumerate(paths):
        by_file.setdefault(p, []).append(i)
    records, data = [None] * len(paths), [None] * len(paths)
    abscissa = None
    for p, rows in by_file.items():
        with open_file(p) as f:
            chosen = choose(f, [numbers[i] for i in rows])
            key = labelled.shared_layout(chosen, "the records of %s" % p)
            here = _abscissa(chosen, key)
            if abscissa is not None and not np.array_equal(here, abscissa):
                raise ValueError("the records of %s lie on another abscissa "
                                 "than those before them" % p)
            abscissa = here
            for i, r, v in zip(rows, chosen, f.values_of(chosen)):
                records[i], data[i] = r, np.array(v)
    array = _dataset(paths[0], records, "records", data=np.stack(data),
                     abscissa=abscissa)[VARIABLE]
    return array.assign_coords(path=(RECORD_DIM, np.array(paths, object)))


# The backend ----------------------------------------------------------------

class KvrBackendEntrypoint(BackendEntrypoint):
    """xarray's backend for KVR files: xr.open_dataset(path, engine="kvr")
    (or engine=KvrBackendEntrypoint).

    layout="records" (the default) gives the variable ``data`` over
    (record, abscissa) with the coordinates number, response, reference,
    version and function on the record dimension; layout="matrix" gives
    (response, reference, abscissa), a missing pair NaN, of the highest
    version unless version= says otherwise.  function=, response=,
    reference= and version= choose the records; records that cannot share
    one array (other lengths or abscissas) are refused with a sentence
    that says which filter parts them.  The scalar coordinate ``file``
    names the file, so that open_mfdataset(..., combine="nested",
    concat_dim="file") stacks files along it (or concat_dim="record"
    joins their records)."""

    description = "KVR files of measured test data (function records)"
    open_dataset_parameters = ("filename_or_obj", "drop_variables", "layout",
                               "function", "response", "reference",
                               "version")

    def open_dataset(self, filename_or_obj, *, drop_variables=None,
                     layout="records", function=None, response=None,
                     reference=None, version=None):
        """The file at filename_or_obj as a lazy Dataset (see the class)."""
        if not isinstance(filename_or_obj, (str, bytes, os.PathLike)):
            raise TypeError("the kvr engine opens files by path, not %r"
                            % (filename_or_obj,))
        ds = open_kvr(filename_or_obj, layout, function, response,
                      reference, version)
        if drop_variables:
            ds = ds.drop_vars(drop_variables)
        return ds

    def guess_can_open(self, filename_or_obj):
        """Whether the name ends as function files do (.afu, .kvr)."""
        try:
            ext = os.path.splitext(os.fspath(filename_or_obj))[1].lower()
        except TypeError:
            return False
        return ext in (".afu", ".kvr")

