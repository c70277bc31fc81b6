"""Catalogues and record work spread over a Dask cluster.

    from dask.distributed import Client, LocalCluster
    import kvrlib.dask

    if __name__ == "__main__":
        with LocalCluster(n_workers=4, processes=True, host="127.0.0.1",
                          dashboard_address="127.0.0.1:0",
                          worker_dashboard_address="127.0.0.1:0") as cluster, \\
                Client(cluster):
            cat = kvrlib.dask.catalogue("archive/**/*.afu")
            frfs = cat[cat.function_code == 4]
            peaks = kvrlib.dask.map_records(
                lambda values, row: float(abs(values).max()), frfs, meta=float)
            print(peaks.compute())

A script keeps its work under the ``__main__`` guard: every worker process
imports the main module again, and would otherwise run the script itself.

The library keeps its state (open units, buffers, memory images) per
process and serialises the calls of one process, so the work spreads only
over worker *processes*: start clusters with processes=True (LocalCluster's
default).  Threads of one worker take turns in the library.  Every task
opens the files it needs itself, by path: the paths must name the same
files on the workers as on the client (a shared file system).

dask (and distributed for clusters) are needed only when these calls are
made; ``import kvrlib`` works without them.
"""

import functools
import threading
import uuid
from typing import TYPE_CHECKING, Callable

import numpy as np

from . import _calls
from .catalogue import catalogue as _serial_catalogue
from .catalogue import Paths, empty_frame, expand, require

if TYPE_CHECKING:
    import dask.array
    import dask.dataframe
    import pandas
from . import values as _layout

# Files a catalogue partition reads at most and at least, and records a
# chunk of to_array reads at most, unless told otherwise.
FILES_PER_PARTITION = 50
SMALLEST_PARTITION = 10
RECORDS_PER_TASK = 5000
# Tasks that map_records makes of a pandas catalogue: TASKS_A_WORKER for
# each worker of the current client (TASKS without one), each of at least
# SMALLEST_TASK rows.  Enough that every worker takes several and a slow
# one is made up for, few enough that a task's work outweighs its cost to
# the scheduler.
TASKS_A_WORKER = 4
TASKS = 32
SMALLEST_TASK = 1000
# And at most LARGEST_TASK rows: a task opens each of its files, and the
# library reads a file's whole directory at the open, so that the tasks that
# share a file of a million records should be few.
LARGEST_TASK = 50000


def _dask():
    require("pandas")
    require("dask")
    require("dask.dataframe")
    import dask
    import dask.dataframe
    return dask


def _library_path():
    """The library this process loaded, for the workers to load the same."""
    return None if _calls._loaded is None else _calls._loaded.path


def _load(path):
    if path is not None:
        _calls.load(path)


def _catalogue_partition(paths, library):
    _load(library)
    return _serial_catalogue(list(paths))


def catalogue(paths: Paths, files_per_partition: "int | None" = None
              ) -> "dask.dataframe.DataFrame":
    """kvrlib.catalogue as a dask.dataframe: the files that paths names
    (found on the client, as kvrlib.catalogue finds them) are read
    in partitions of files_per_partition files, each built by a task on a
    worker (by default TASKS_A_WORKER partitions a worker of the current
    client, of SMALLEST_PARTITION to FILES_PER_PARTITION files).  Rows, columns and problems are those of kvrlib.catalogue; each
    partition's index counts from 0 (reset_index(drop=True) after compute
    gives the serial catalogue's)."""
    dask = _dask()
    files = expand(paths)
    if files_per_partition is None:
        files_per_partition = min(FILES_PER_PARTITION, max(
            SMALLEST_PARTITION, -(-len(files) // _default_tasks())))
    if files_per_partition < 1:
        raise ValueError("files_per_partition must be at least 1")
    library = _library_path()
    parts = [dask.delayed(_catalogue_partition)(
                 files[i:i + files_per_partition], library,
                 dask_key_name="kvrlib-catalogue-%d-%s"
                 % (i, dask.base.tokenize(files[i:i + files_per_partition])))
             for i in range(0, len(files), files_per_partition)]
    meta = empty_frame()
    if not parts:
        return dask.dataframe.from_pandas(meta, npartitions=1)
    # Each partition has the distinct texts of its own files.
    from dask.dataframe.utils import clear_known_categories
    meta = clear_known_categories(meta)
    return dask.dataframe.from_delayed(parts, meta=meta, verify_meta=False)


def _groups(frame):
    """(path, first row, row after the last) of each run of consecutive
    rows of frame of one path, in order."""
    column = frame["path"]
    if len(column) == 0:
        return
    if isinstance(column.dtype, _categorical()):
        keys = column.cat.codes.to_numpy()
        texts = column.cat.categories
    else:
        keys = texts = column.to_numpy()
    change = np.flatnonzero(keys[1:] != keys[:-1]) + 1
    bounds = np.concatenate([[0], change, [len(keys)]]).tolist()
    for a, b in zip(bounds[:-1], bounds[1:]):
        yield texts[keys[a]] if texts is not keys else keys[a], a, b


def _categorical():
    import pandas as pd
    return pd.CategoricalDtype


def _problem_rows(frame):
    """Which rows of frame have a problem (an array of bools)."""
    if "problem" not in frame:
        return np.zeros(len(frame), bool)
    return frame["problem"].notna().to_numpy()


def _checked(frame):
    bad = _problem_rows(frame)
    if bad.any():
        at = int(np.argmax(bad))
        raise ValueError("row %r has a problem and no values to read: %s"
                         % (frame.index[at], frame["problem"].iloc[at]))


# The arrays that File.iter_values reads runs of records into, shared by
# the files a thread reads one after another.  A file of its own would take
# fresh memory for every file, and workers whose allocator returns freed
# memory to the system at once (Dask sets MALLOC_TRIM_THRESHOLD_ for them)
# would pay page faults for all of it, file after file.  One list a thread,
# for a file's reads decide alone which of its arrays are free.
_SPARES = threading.local()


def _values_of_file(path, numbers, located=None):
    """The values of the records numbered numbers of the file path, in
    that order: the file opened once, its records found in its listing and
    read in few calls (kvrfuvn), without an object a record.  located,
    (first blocks, block counts) of the records from a listing read
    earlier, spares the reading of a long directory; a record no longer
    where it says sends the rest to the file's own listing."""
    from .errors import RecordNotFound
    from .file import open as open_file
    with open_file(path) as f:
        if not hasattr(_SPARES, "arrays"):
            _SPARES.arrays = []
        f._spare_values = _SPARES.arrays
        if located is not None:
            given = 0
            try:
                for v in f._iter_listed(numbers, located[0], located[1],
                                        checked=True):
                    yield v
                    given += 1
                return
            except RecordNotFound:
                numbers = numbers[given:]
        rows = f._directory_rows()
        listed = rows[:, 0]
        if len(numbers) == len(listed) and np.array_equal(numbers, listed):
            at = slice(None)
        else:
            # The listing is in number order.
            at = np.minimum(np.searchsorted(listed, numbers),
                            max(len(listed) - 1, 0))
            lost = (listed[at] != numbers) if len(listed) \
                else np.ones(len(numbers), bool)
            if np.any(lost):
                raise RecordNotFound("%s holds no record %d any more" % (
                    path, int(numbers[int(np.argmax(lost))])))
        yield from f._iter_listed(listed[at], rows[at, 1],
                                  rows[at, 2].astype(np.int64))


def _each_file(frame, located=None):
    """(path, first row, value iterator) for each run of rows of one file.
    located: (first blocks, block counts) of the rows, -1 for rows that
    their file's own listing is to find."""
    numbers = frame["number"].to_numpy(np.int64)
    for path, a, b in _groups(frame):
        mine = None
        if located is not None and located[0][a] >= 0:
            mine = (located[0][a:b], located[1][a:b].astype(np.int64))
        yield path, a, _values_of_file(path, numbers[a:b], mine)


def _located(frame, cuts):
    """(first blocks, block counts) of the rows of the files that several
    tasks share (-1 elsewhere), each such file listed once here: the tasks
    then need not each read a directory that may hold a million records to
    find a few thousand.  None when no file is shared."""
    shared = []
    inner = np.asarray(cuts[1:-1], np.int64)
    for path, a, b in _groups(frame):
        if np.any((inner > a) & (inner < b)):
            shared.append((path, a, b))
    if not shared:
        return None
    from .file import open as open_file
    firsts = np.full(len(frame), -1, np.int32)
    blocks = np.zeros(len(frame), np.int32)
    numbers = frame["number"].to_numpy(np.int64, na_value=0)
    for path, a, b in shared:
        try:
            with open_file(path) as f:
                rows = f._directory_rows()
        except (OSError, ValueError, KeyError):
            continue            # the task meets the trouble itself
        listed = rows[:, 0]
        if len(listed) == 0:
            continue
        at = np.minimum(np.searchsorted(listed, numbers[a:b]), len(listed) - 1)
        if np.any(listed[at] != numbers[a:b]):
            continue
        firsts[a:b] = rows[at, 1]
        blocks[a:b] = rows[at, 2]
    return firsts, blocks


class _Table:
    """The columns of a frame as lists, each made when a row first asks for
    it: rows then cost an object of two slots each, and a column nobody
    reads is never converted."""

    def __init__(self, frame):
        self.frame = frame
        self.fields = tuple(frame.columns)
        self._columns = {}

    def column(self, name):
        values = self._columns.get(name)
        if values is None:
            if name not in self.fields:
                raise AttributeError("a catalogue row has no %r" % (name,))
            # Series iteration gives the scalars itertuples gives.
            values = self._columns[name] = list(self.frame[name])
        return values


class Row:
    """A catalogue row as map_records hands it to its function: the columns
    as attributes (row.path, row.number, ...), and a sequence of the values
    in column order like the named tuple of DataFrame.itertuples(index=False)
    (row[0], iteration, len, ==, _fields, _asdict())."""

    __slots__ = ("_table", "_at")

    def __init__(self, table, at):
        self._table = table
        self._at = at

    def __getattr__(self, name):
        if name.startswith("__"):
            raise AttributeError(name)
        return self._table.column(name)[self._at]

    @property
    def _fields(self):
        return self._table.fields

    def _asdict(self):
        return {name: getattr(self, name) for name in self._fields}

    def __getitem__(self, i):
        return tuple(self)[i]

    def __iter__(self):
        return (getattr(self, name) for name in self._fields)

    def __len__(self):
        return len(self._fields)

    def __eq__(self, other):
        if isinstance(other, Row):
            other = tuple(other)
        return tuple(self) == other if isinstance(other, tuple) \
            else NotImplemented

    def __hash__(self):
        return hash(tuple(self))

    def __repr__(self):
        return "Row(%s)" % ", ".join("%s=%r" % (n, getattr(self, n))
                                     for n in self._fields)

    def __reduce__(self):
        return tuple, (tuple(self),)


def _map_rows(fn, frame, errors="raise", located=None):
    """fn(values, row) of every row of frame, in order: a list (None for
    the rows of a file from its failure on, for errors="ignore")."""
    from .errors import KvrError
    results = [None] * len(frame)
    table = _Table(frame)
    for path, i, values in _each_file(frame, located):
        try:
            for v in values:
                results[i] = fn(v, Row(table, i))
                i += 1
        except (KvrError, OSError):
            if errors == "raise":
                raise
    return results


def _mapped(fn, frame, errors, located=None):
    """fn(values, row) of every row of frame, in order, as a list.  A row
    with a problem (an unreadable file or record) raises ValueError, or
    gives None for errors="ignore"."""
    if errors == "raise":
        _checked(frame)
        return _map_rows(fn, frame, errors, located)
    good = np.flatnonzero(~_problem_rows(frame))
    if len(good) == len(frame):
        return _map_rows(fn, frame, errors, located)
    if located is not None:
        located = (located[0][good], located[1][good])
    results = [None] * len(frame)
    for i, result in zip(good, _map_rows(fn, frame.iloc[good], errors,
                                         located)):
        results[i] = result
    return results


def _map_partition(frame, fn, library, errors, located=None):
    _load(library)
    import pandas as pd
    return pd.Series(_mapped(fn, frame, errors, located), index=frame.index,
                     dtype=object)


def map_records(fn: Callable[[np.ndarray, tuple], object],
                catalogue: "pandas.DataFrame | dask.dataframe.DataFrame",
                meta=object, records_per_task: "int | None" = None,
                errors: str = "raise") -> "dask.dataframe.Series":
    """fn(values, row) for every row of catalogue (a frame of
    kvrlib.catalogue or kvrlib.dask.catalogue, filtered as you like), on
    the workers: a dask Series of the results with the catalogue's index,
    in catalogue order.

    values are the record's values as Record.values() gives them; row is
    the catalogue row, a kvrlib.dask.Row: its columns as attributes
    (row.path, row.number, ...), and in column order a sequence like the
    named tuple of DataFrame.itertuples(index=False), whose values it
    gives (a column is converted only when a row first asks for it).  Each
    task opens its files itself and reads its records through the
    directory by number; a pandas catalogue is cut into tasks of
    records_per_task rows (by default TASKS_A_WORKER tasks a worker of the
    current client, of SMALLEST_TASK to LARGEST_TASK rows), a dask one
    is mapped partition by partition.
    meta is the dtype of the results (object by default).

    The library keeps its state per process, so only worker processes work
    in parallel: use a cluster of processes (processes=True), not threads.

    A row with a problem (a file or record the catalogue could not read)
    raises ValueError, and a file or record that cannot be read raises its
    KvrError (or OSError), unless errors="ignore", which leaves None for
    the rows with a problem and for the rows of a file from a failure on.
    What fn raises is always raised."""
    dask = _dask()
    if errors not in ("raise", "ignore"):
        raise ValueError('errors must be "raise" or "ignore"')
    import pandas as pd
    library = _library_path()
    if not isinstance(catalogue, pd.DataFrame):
        return catalogue.map_partitions(_map_partition, fn, library, errors,
                                        meta=("result", meta),
                                        align_dataframes=False)
    if records_per_task is None:
        records_per_task = min(LARGEST_TASK, max(
            SMALLEST_TASK, -(-len(catalogue) // _default_tasks())))
    if records_per_task < 1:
        raise ValueError("records_per_task must be at least 1")
    # A task a run of rows, its rows in the task itself: no task of its own
    # to hand a partition out or to wrap a result, and no key of the whole
    # catalogue's contents to compute (a call's keys are its own).
    paths = catalogue["path"]
    cuts = _cuts(paths.cat.codes.to_numpy()
                 if isinstance(paths.dtype, pd.CategoricalDtype)
                 else paths.to_numpy(), records_per_task)
    name = "kvrlib-map-" + uuid.uuid4().hex
    # fn rides with the task's function, which is serialised once for all
    # tasks, and not among the arguments: a function of the caller's main
    # module would make the scheduler's client serialise each task's rows
    # twice, the second time by the slower pickler such functions need.
    run = functools.partial(_map_share, fn=fn, library=library,
                            errors=errors)
    columns = _columns_of(catalogue)
    located = _located(catalogue, cuts)
    layer = {(name, i): (run, _share(columns, catalogue.index, a, b)
                         + (_cut(located, a, b),))
             for i, (a, b) in enumerate(zip(cuts[:-1], cuts[1:]))}
    from dask.dataframe.core import new_dd_object
    from dask.highlevelgraph import HighLevelGraph
    meta_series = pd.Series([], name="result", dtype=meta)
    return new_dd_object(HighLevelGraph.from_collections(name, layer), name,
                         meta_series, [None] * len(cuts))


def _columns_of(frame):
    """The columns of frame as numpy arrays that the tasks' shares are cut
    from without a copy: (name, kind, arrays...) each."""
    import pandas as pd
    columns = []
    for name in frame.columns:
        column = frame[name]
        if isinstance(column.dtype, pd.CategoricalDtype):
            columns.append((name, "category", column.cat.codes.to_numpy(),
                            np.asarray(column.cat.categories, object)))
        elif isinstance(column.array, pd.arrays.IntegerArray):
            array = column.array
            try:
                data, mask = array._data, array._mask      # no copy
            except AttributeError:
                data = array.to_numpy(array.dtype.numpy_dtype, na_value=0)
                mask = array.isna()
            columns.append((name, "integer", data, mask))
        else:
            columns.append((name, "plain", column.to_numpy()))
    return columns


def _share(columns, index, a, b):
    """What a task takes of rows a to b: their index and each column's
    piece of numpy arrays, which travel in a few bytes a row.  A
    categorical column of more distinct texts than the task has rows (text
    lines that differ from record to record, say) travels as its texts,
    not as the whole table of them."""
    part = []
    for name, kind, *arrays in columns:
        if kind == "category":
            codes, texts = arrays
            codes = codes[a:b]
            if len(texts) > b - a:
                mine = texts[np.maximum(codes, 0)] if len(texts) else \
                    np.full(len(codes), np.nan, object)
                mine[codes < 0] = np.nan
                part.append((name, "plain", mine))
                continue
            part.append((name, kind, codes, texts))
        else:
            part.append((name, kind) + tuple(x[a:b] for x in arrays))
    return index[a:b], part


def _cut(located, a, b):
    return None if located is None else (located[0][a:b], located[1][a:b])


def _frame_of(share):
    """The catalogue rows of a share, as a frame again."""
    import pandas as pd
    index, part = share
    arrays = []
    for name, kind, *data in part:
        if kind == "category":
            arrays.append(pd.Categorical.from_codes(
                data[0], dtype=pd.CategoricalDtype(pd.Index(data[1],
                                                            dtype=object))))
        elif kind == "integer":
            arrays.append(pd.arrays.IntegerArray(data[0], data[1]))
        else:
            arrays.append(data[0])
    names = [p[0] for p in part]
    try:
        return pd.DataFrame._from_arrays(arrays, columns=pd.Index(names),
                                         index=index, verify_integrity=False)
    except (AttributeError, TypeError):
        return pd.DataFrame(dict(zip(names, arrays)), index=index,
                            columns=names, copy=False)


def _map_share(share, fn, library, errors):
    return _map_partition(_frame_of(share[:2]), fn, library, errors,
                          share[2])


def _default_tasks():
    try:
        from distributed import get_client
        workers = len(get_client().scheduler_info()["workers"])
    except (ImportError, ValueError):
        return TASKS
    return max(1, TASKS_A_WORKER * workers)


def _cuts(paths, size):
    """Row positions that cut rows of paths into runs of about size rows:
    [0, ..., len(paths)].  A cut is moved to the nearest start of a file
    when one lies within a quarter of size, so that a file's records are
    mostly read by one task (which opens the file once)."""
    n = len(paths)
    if n == 0:
        return [0, 0]
    starts = np.flatnonzero(paths[1:] != paths[:-1]) + 1
    cuts = [0]
    while cuts[-1] + size < n:
        target = cuts[-1] + size
        cut = target
        j = int(np.searchsorted(starts, target))
        near = [int(starts[k]) for k in (j - 1, j) if 0 <= k < len(starts)]
        near = [c for c in near
                if c > cuts[-1] and abs(c - target) <= size // 4]
        if near:
            cut = min(near, key=lambda c: abs(c - target))
        cuts.append(cut)
    cuts.append(n)
    return cuts


def _array_chunk(frame, library, shape, dtype, located=None):
    _load(library)
    out = np.empty(shape, dtype)
    for path, i, values in _each_file(frame, located):
        for v in values:
            out[i] = v
            i += 1
    return out


def to_array(catalogue: "pandas.DataFrame | dask.dataframe.DataFrame",
             records_per_chunk: int = RECORDS_PER_TASK) -> "dask.array.Array":
    """The values of the catalogue's records (all of one number of values
    and one data type) as a dask.array of shape (records, values), or
    (records, values, 2) for the real pairs of data types 6 to 8, in
    catalogue order.  Each chunk of records_per_chunk rows is read by its
    own task, which reads only its own records.  The abscissas of spacing
    codes 0 and 2 are left out.

    A dask catalogue is computed first (its small columns only).  Rows
    with problems, or records of different lengths or data types, raise
    ValueError."""
    dask = _dask()
    import dask.array as da
    import pandas as pd
    if not isinstance(catalogue, pd.DataFrame):
        catalogue = catalogue[["path", "number", "n_values", "data_type",
                               "problem"]].compute()
    _checked(catalogue)
    if records_per_chunk < 1:
        raise ValueError("records_per_chunk must be at least 1")
    lengths = catalogue["n_values"].unique()
    types = catalogue["data_type"].unique()
    if len(lengths) > 1 or len(types) > 1:
        raise ValueError("to_array takes records of one number of values and "
                         "one data type; these have %s values and data types "
                         "%s" % (sorted(int(v) for v in lengths),
                                 sorted(int(t) for t in types)))
    data_type = int(types[0]) if len(types) else 2
    n = int(lengths[0]) if len(lengths) else 0
    empty = _layout.empty(data_type, 1)[1]
    tail = empty.shape[1:]
    dtype = empty.dtype
    library = _library_path()
    small = catalogue[["path", "number"]].reset_index(drop=True)
    chunks = []
    starts = list(range(0, len(small), records_per_chunk))
    located = _located(small, starts + [len(small)])
    for a in starts:
        part = small.iloc[a:a + records_per_chunk].reset_index(drop=True)
        shape = (len(part), n) + tail
        task = dask.delayed(_array_chunk)(
            part, library, shape, dtype,
            _cut(located, a, a + records_per_chunk),
            dask_key_name="kvrlib-array-%d-%s"
            % (a, dask.base.tokenize(part, shape)))
        chunks.append(da.from_delayed(task, shape=shape, dtype=dtype))
    if not chunks:
        return da.zeros((0, n) + tail, dtype=dtype)
    return da.concatenate(chunks, axis=0)


def serial_map(fn: Callable[[np.ndarray, tuple], object],
               catalogue: "pandas.DataFrame", errors: str = "raise") -> list:
    """What map_records computes, in this process alone: a list of
    fn(values, row) in catalogue order (for comparison and small
    catalogues); errors as for map_records."""
    if errors not in ("raise", "ignore"):
        raise ValueError('errors must be "raise" or "ignore"')
    return _mapped(fn, catalogue, errors)
