"""The Dask bridge on a cluster of two worker processes on this machine: the
catalogue built on the workers equals the serial one, map_records equals a
serial loop in catalogue order, and to_array equals the values read one by
one, each chunk reading only its own records.  Damaged files raise in the
caller and leave the workers working.  In the sanitizer build the workers
inherit the preloaded sanitizer runtimes and are checked as well."""

import os
import pathlib
import re
import signal
import subprocess
import sys

import numpy as np
import pytest

import kvrlib
from test_catalogue import damage_record_entry, write_archive

pd = pytest.importorskip("pandas")
pytest.importorskip("dask.dataframe")
distributed = pytest.importorskip("dask.distributed")
import kvrlib.dask as kd  # noqa: E402

# Every computation of these tests ends within this many seconds.
LIMIT = 120

@pytest.fixture(scope="module")
def client():
    # Every server of the cluster on the loopback address: the scheduler,
    # the workers, and the HTTP servers of both (a worker's binds every
    # address unless told).
    with distributed.LocalCluster(n_workers=2, processes=True,
                                  threads_per_worker=1, host="127.0.0.1",
                                  dashboard_address="127.0.0.1:0",
                                  worker_dashboard_address="127.0.0.1:0",
                                  death_timeout=LIMIT) as cluster, \
            distributed.Client(cluster, timeout=LIMIT) as c:
        yield c


@pytest.fixture
def archive(tmp_path):
    folder = tmp_path / "archive"
    folder.mkdir()
    return str(folder), write_archive(str(folder))


def compute(client, collection):
    return client.compute(collection).result(timeout=LIMIT)


def test_catalogue_built_on_the_workers_equals_the_serial_one(client, archive):
    folder, paths = archive
    with open(os.path.join(folder, "noise.afu"), "wb") as f:
        f.write(b"\1" * 2048)
    damage_record_entry(paths[2], 3, 1 << 20)
    distributed_cat = kd.catalogue(folder, files_per_partition=2)
    assert distributed_cat.npartitions == 2
    got = compute(client, distributed_cat).reset_index(drop=True)
    pd.testing.assert_frame_equal(got, kvrlib.catalogue(folder))
    assert got.problem.notna().sum() == 2


def test_rows_handed_to_the_function_are_the_catalogue_rows(archive):
    """Rows in any order, several of one file among them: each call gets
    its record's values and a row that reads as itertuples' row."""
    folder, _ = archive
    cat = kvrlib.catalogue(folder)
    chosen = cat.iloc[[5, 2, 1, 9, 14]]
    got = kd.serial_map(lambda v, row: (row, v.copy()), chosen)
    want = list(chosen.itertuples(index=False))
    assert [tuple(row) for row, _ in got] == [tuple(w) for w in want]
    row, values = got[1]
    assert row == want[1] and row._fields == want[1]._fields
    assert row._asdict() == want[1]._asdict()
    assert (row.path, row.number, row[1], len(row)) == (
        want[1].path, want[1].number, want[1][1], len(want[1]))
    for (row, values), w in zip(got, want):
        with kvrlib.open(w.path) as f:
            np.testing.assert_array_equal(values, f[w.number].values())
    with pytest.raises(AttributeError):
        got[0][0].no_such_column


def test_files_shared_by_tasks_and_listings_older_than_the_file(archive):
    """A file whose rows several tasks share is listed once for them; a
    listing that no longer matches the file (records moved since) is not
    trusted, and the values still come from the right records."""
    _, paths = archive
    cat = kvrlib.catalogue(paths[1])
    first = lambda values, row: (row.number, values.copy())  # noqa: E731
    want = kd.serial_map(first, cat)
    spread = kd.map_records(first, cat, records_per_task=2)
    assert spread.npartitions == 3
    got = spread.compute(scheduler="sync").tolist()
    with kvrlib.open(paths[1]) as f:
        rows = f._directory_rows()
    # Each record's blocks as a listing read before they moved would say.
    stale = tuple(np.roll(rows[:, k].astype(np.int64), 1) for k in (1, 2))
    for got in (got, kd._mapped(first, cat, "raise", stale)):
        assert [g[0] for g in got] == [w[0] for w in want]
        for g, w in zip(got, want):
            np.testing.assert_array_equal(g[1], w[1])


def peak(values, row):
    return (row.path, row.number, float(np.abs(values).max()))


def test_map_records_equals_a_serial_loop_in_catalogue_order(client, archive):
    folder, _ = archive
    cat = kvrlib.catalogue(folder)
    # A filtered catalogue in an order of its own, the files interleaved.
    chosen = cat[cat.function_code != 0].sort_values("response", ascending=False)
    expected = []
    for row in chosen.itertuples():
        with kvrlib.open(row.path) as f:
            expected.append((row.path, row.number,
                             float(np.abs(f[row.number].values()).max())))
    def peak_of(values, row):   # defined here: pickled by value
        return peak(values, row)
    for records_per_task in (1, 3, 100):
        result = kd.map_records(peak_of, chosen,
                                records_per_task=records_per_task)
        got = compute(client, result)
        assert got.index.tolist() == chosen.index.tolist()
        assert got.tolist() == expected
    assert kd.serial_map(peak_of, chosen) == expected
    # A catalogue of the workers, filtered there, maps the same way.
    lazy = kd.catalogue(folder, files_per_partition=1)
    result = kd.map_records(lambda v, row: float(np.abs(v).max()),
                            lazy[lazy.function_code != 0], meta=float)
    got = compute(client, result)
    assert sorted(got.tolist()) == sorted(e[2] for e in expected)


def test_damaged_values_raise_in_the_caller_and_workers_go_on(client, archive):
    folder, paths = archive
    cat = kvrlib.catalogue(folder)
    # Cut the last file inside its last record's values: its headers still
    # read, its values do not.
    size = os.path.getsize(paths[2])
    with open(paths[2], "r+b") as f:
        f.truncate(size - 512)
    cat = cat.reset_index(drop=True)
    mapped = kd.map_records(lambda v, row: float(v.real.sum()), cat,
                            records_per_task=4)
    with pytest.raises(kvrlib.KvrError):
        compute(client, mapped)
    ignored = compute(client, kd.map_records(
        lambda v, row: 1, cat, records_per_task=4, errors="ignore"))
    assert ignored[cat.path != paths[2]].tolist() == [1] * 9
    # The workers are all still there and work.
    assert len(client.scheduler_info()["workers"]) == 2
    good = cat[cat.path != paths[2]]
    assert compute(client, kd.map_records(lambda v, row: 2, good)).tolist() \
        == [2] * 9
    with pytest.raises(ValueError, match="problem"):
        problem = good.copy()
        problem.loc[problem.index[0], "problem"] = "unreadable"
        compute(client, kd.map_records(lambda v, row: 0, problem))


def test_rows_of_unreadable_files_give_none_when_ignored(client, archive):
    """A catalogue with rows of files it could not read (noise, a file cut
    inside its directory) and of a record it could not read: errors="ignore"
    gives None for those rows and fn's result for the others, from a pandas
    and from a dask catalogue alike; errors="raise" raises ValueError."""
    folder, paths = archive
    with open(os.path.join(folder, "noise.afu"), "wb") as f:
        f.write(b"\1" * 2048)
    with kvrlib.open(os.path.join(folder, "long.afu"), "create") as f:
        for node in range(1, 41):
            f.write(np.arange(4, dtype=np.float32), node=node, direction="X+")
    with open(os.path.join(folder, "long.afu"), "r+b") as f:
        f.truncate(60 * 512)
    damage_record_entry(paths[1], 2, 1 << 20)
    cat = kvrlib.catalogue(folder)
    bad = cat.problem.notna()
    assert bad.sum() >= 3 and (~bad).sum() == 14
    expected = [None if b else int(r) for b, r in zip(bad, cat.number)]

    def number(values, row):
        return int(row.number)
    for catalogue in (cat, kd.catalogue(folder, files_per_partition=2)):
        got = compute(client, kd.map_records(number, catalogue,
                                             records_per_task=3,
                                             errors="ignore"))
        assert got.reset_index(drop=True).tolist() == expected
        with pytest.raises(ValueError, match="row .* has a problem"):
            compute(client, kd.map_records(number, catalogue))
    assert kd.serial_map(number, cat, errors="ignore") == expected


def test_to_array_equals_the_values_read_one_by_one(client, archive):
    folder, paths = archive
    cat = kvrlib.catalogue(folder)
    frfs = cat[(cat.function_code == 4) & (cat.n_values == 32)]   # file 2
    real = cat[cat.function_code == 1]
    expected = np.stack([kvrlib.open(p)[r].values()
                         for p, r in zip(frfs.path, frfs.number)])
    array = kd.to_array(frfs, records_per_chunk=1)
    assert array.shape == expected.shape and array.dtype == np.complex64
    assert array.numblocks == (len(frfs), 1)
    np.testing.assert_array_equal(compute(client, array), expected)
    with pytest.raises(ValueError, match="one number of values"):
        kd.to_array(real)
    # From a catalogue of the workers, filtered there.
    lazy = kd.catalogue(folder, files_per_partition=1)
    chosen = lazy[(lazy.function_code == 4) & (lazy.n_values == 32)]
    np.testing.assert_array_equal(compute(client, kd.to_array(chosen)),
                                  expected)
    # Each chunk reads only its own records: with the second record's entry
    # damaged, the first chunk still computes, the whole raises.
    damage_record_entry(paths[2], int(frfs.number.iloc[1]), 1 << 20)
    array = kd.to_array(frfs, records_per_chunk=1)
    np.testing.assert_array_equal(compute(client, array.blocks[0]),
                                  expected[:1])
    with pytest.raises(kvrlib.KvrError):
        compute(client, array)


def test_the_readme_example_runs_as_a_script(tmp_path):
    """The README's Dask example, saved as a script and run in a folder
    beside an archive, ends with the peaks of the archive's frequency
    response functions: its workers import the script without running it."""
    readme = (pathlib.Path(__file__).resolve().parents[2] / "README.md")
    block = re.search(r"<!-- dask example[^\n]*\n```python\n(.*?)\n```",
                      readme.read_text(), re.S)
    assert block, "the README has no marked Dask example"
    (tmp_path / "archive").mkdir()
    write_archive(str(tmp_path / "archive"))
    (tmp_path / "peaks.py").write_text(block.group(1) + "\n")
    package = str(pathlib.Path(kvrlib.__file__).resolve().parents[1])
    env = dict(os.environ, KVRLIB_LIBRARY=kvrlib.load().path,
               PYTHONPATH=os.pathsep.join(
                   [package] + [p for p in [os.environ.get("PYTHONPATH")]
                                if p]))
    # A session of its own, so that a script that hangs is ended with every
    # worker it started.
    script = subprocess.Popen([sys.executable, "peaks.py"], cwd=tmp_path,
                              env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True,
                              start_new_session=True)
    try:
        out, err = script.communicate(timeout=LIMIT)
    except subprocess.TimeoutExpired:
        os.killpg(script.pid, signal.SIGKILL)
        script.communicate()
        raise
    assert script.returncode == 0, err
    cat = kvrlib.catalogue(str(tmp_path / "archive"))
    frfs = cat[cat.function == "frequency response function"]
    assert len(frfs) == 6
    assert len(out.strip().splitlines()) == len(frfs) + 1, out


def test_a_lazy_xarray_dataset_computes_on_the_workers(client, archive):
    xr = pytest.importorskip("xarray")
    import kvrlib.xarray as kx
    _, paths = archive
    ds = xr.open_dataset(paths[2], engine=kx.KvrBackendEntrypoint,
                         function="FRF")
    chunked = ds.data.chunk({"record": 1})
    np.testing.assert_array_equal(compute(client, chunked.data),
                                  ds.data.values)
