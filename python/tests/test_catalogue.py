"""Catalogues of many files: the rows equal what the package reads record by
record, unreadable files and records are rows with their problem, and the
paths given as a folder, a glob or a list name the same files."""

import datetime
import importlib
import os
import shutil
import subprocess
import sys
import warnings

import numpy as np
import pytest

import foreign
import kvrlib
from kvrlib.catalogue import expand, parse_date

pd = pytest.importorskip("pandas")

FRF = {51: 4, 701: 18, 751: 12, 801: 13, 1002: 0.5, 1003: 10.0}
TIME_RESPONSE = {51: 1, 701: 17, 751: 8, 1002: 1e-3}


def write_archive(folder):
    """Three files of records of several layouts; returns their paths."""
    paths = []
    rng = np.random.default_rng(5)
    for i in range(3):
        path = os.path.join(folder, "run%d.afu" % i)
        with kvrlib.open(path, "create") as f:
            f.title = "run %d" % i
            for r in range(4 + i):
                n = 16 + 8 * i
                if r % 3 == 0:
                    values = (rng.normal(size=n)
                              + 1j * rng.normal(size=n)).astype(np.complex64)
                    header = dict(FRF)
                elif r % 3 == 1:
                    values = rng.normal(size=n).astype(np.float32)
                    header = dict(TIME_RESPONSE)
                else:
                    values = rng.normal(size=(n, 2)).astype(np.float32)
                    header = {51: 0}
                f.write(values, node=10 + r, direction=("X+", "y-", "RZ+")[r % 3],
                        node2=1, direction2="Z+", header=header,
                        texts={2001: "run %d record %d  " % (i, r)})
        paths.append(path)
    return paths


@pytest.fixture
def archive(tmp_path):
    folder = tmp_path / "archive"
    folder.mkdir()
    return str(folder), write_archive(str(folder))


def expected_rows(paths):
    """The catalogue as the File and Record objects give it, one by one."""
    rows = []
    for path in paths:
        with kvrlib.open(path) as f:
            for r in f.records():
                header, texts = r.header, r.texts
                rows.append({
                    "path": path, "number": r.number,
                    "response": r.response, "reference": r.reference,
                    "version": r.version, "function": r.function,
                    "function_code": header[51],
                    "data_type": r.data_type, "spacing": r.spacing,
                    "n_values": r.n_values, "start": r.start,
                    "step": r.step, "x_quantity": r.x_quantity.name,
                    "x_unit": r.x_quantity.unit,
                    "y_quantity": r.y_quantity.name,
                    "y_unit": r.y_quantity.unit, "text_1": texts[2001],
                    "created": parse_date(texts[2011]),
                    "written": parse_date(texts[2012]),
                })
    return rows


def test_rows_equal_the_records_read_one_by_one(archive):
    folder, paths = archive
    cat = kvrlib.catalogue(folder)
    assert list(cat.columns) == list(kvrlib.CATALOGUE_COLUMNS)
    expected = pd.DataFrame(expected_rows(paths))
    assert len(cat) == len(expected) == 4 + 5 + 6
    for column in expected:
        got = cat[column].tolist()
        want = expected[column].tolist()
        assert got == want, column
    assert cat.problem.isna().all()
    assert cat.response.tolist()[:3] == ["10X+", "11Y-", "12RZ+"]
    assert cat.text_1[0] == "run 0 record 0"  # trailing blanks dropped
    assert cat.created.notna().all() and cat.written.notna().all()
    assert str(cat.created.dtype) == "datetime64[ns]"


def test_names_and_units_of_what_records_measure(archive):
    cat = kvrlib.catalogue(archive[0])
    seen = set(cat[["function_code", "function", "x_quantity", "x_unit",
                    "y_quantity", "y_unit"]].itertuples(index=False, name=None))
    assert seen == {
        (4, "frequency response function", "frequency", "Hz",
         "acceleration / excitation force", "m/s²/N"),
        (1, "time response", "time", "s", "displacement", "m"),
        (0, "general", "time", "s", "unknown", ""),
    }
    # Each distinct text once; a filtered frame keeps the categories, and
    # observed=True groups by the values it holds.
    assert str(cat.x_quantity.dtype) == "category"
    frfs = cat[cat.function_code == 4]
    assert list(frfs.groupby("x_quantity", observed=True).size().index) \
        == ["frequency"]
    assert len(frfs.x_quantity.cat.categories) == 2


def test_folder_glob_and_list_name_the_same_files(archive, tmp_path):
    folder, paths = archive
    (tmp_path / "archive" / "sub").mkdir()
    shutil.copy(paths[0], tmp_path / "archive" / "sub" / "deep.afu")
    assert expand(folder) == paths              # files only, sorted
    assert expand(os.path.join(folder, "run*.afu")) == paths
    assert expand([paths[2], paths[0]]) == [paths[2], paths[0]]
    assert len(expand(os.path.join(folder, "**", "*.afu"))) == 4
    cat = kvrlib.catalogue([paths[2], paths[0]])
    assert cat.path.unique().tolist() == [paths[2], paths[0]]


def damage_record_entry(path, number, first_block):
    """Points the directory entry of record number at first_block."""
    data = bytearray(open(path, "rb").read())
    words = np.frombuffer(data, np.int32).reshape(-1, 128)
    block = 3
    while block:
        entries = words[block - 1, :120].reshape(15, 8)
        for e in range(15):
            if entries[e, 0] == number:
                at = (block - 1) * 512 + e * 32 + 4
                data[at:at + 4] = np.int32(first_block).tobytes()
                open(path, "wb").write(bytes(data))
                return
        block = int(words[block - 1, 127])
    raise AssertionError("no record %d" % number)


def test_unreadable_files_and_records_are_rows_with_their_problem(archive):
    folder, paths = archive
    with open(os.path.join(folder, "short.afu"), "wb") as f:
        f.write(b"tiny")
    with open(os.path.join(folder, "noise.afu"), "wb") as f:
        f.write(np.random.default_rng(1).bytes(4096))
    damage_record_entry(paths[1], 2, 1 << 20)
    missing = os.path.join(folder, "gone.afu")
    cat = kvrlib.catalogue([folder, missing])
    trouble = cat[cat.problem.notna()]
    by_path = {os.path.basename(p): (r, text) for p, r, text in
               trouble[["path", "number", "problem"]].itertuples(
                   index=False, name=None)}
    assert set(by_path) == {"short.afu", "noise.afu", "run1.afu", "gone.afu"}
    for name in ("short.afu", "noise.afu", "gone.afu"):
        record, text = by_path[name]
        assert record is pd.NA and name in text
        with pytest.raises((kvrlib.KvrError, OSError)) as raised:
            kvrlib.open(os.path.join(folder, name)).close()
        assert text == str(raised.value)  # the reason File gives
    record, text = by_path["run1.afu"]
    assert record == 2 and "record 2" in text
    # The damaged record keeps its directory entry; its neighbours read.
    run1 = cat[cat.path == paths[1]]
    assert run1.number.tolist() == [1, 2, 3, 4, 5]
    assert run1.response.tolist()[1] == "11Y-"
    assert run1.data_type.isna().tolist() == [False, True, False, False, False]
    assert len(cat[cat.problem.isna()]) == 4 + 4 + 6


def test_a_file_cut_inside_its_values_names_the_records_it_lost(archive,
                                                                 tmp_path):
    """Headers survive a cut that takes values: the rows stay, and each
    record whose blocks lie past the end says so, its neighbours do not."""
    _, paths = archive
    data = open(paths[2], "rb").read()
    cut = str(tmp_path / "cut.afu")
    open(cut, "wb").write(data[:len(data) - 100])   # into the last block
    whole = kvrlib.catalogue(paths[2])
    cat = kvrlib.catalogue(cut)
    assert cat.number.tolist() == whole.number.tolist()
    lost = cat[cat.problem.notna()]
    assert len(lost) >= 1 and lost.number.iloc[-1] == whole.number.iloc[-1]
    assert lost.problem.str.contains("truncated|past the end").all(), \
        lost.problem.tolist()
    kept = cat[cat.problem.isna()]
    assert len(kept) + len(lost) == len(cat)
    with kvrlib.open(cut) as f:     # a record said to be lost cannot be read
        for number in lost.number:
            with pytest.raises(kvrlib.KvrError):
                np.asarray(f[int(number)])


@pytest.mark.parametrize("keep", [0.5, -100])
def test_a_truncated_file_says_where_as_kvr_check_does(tmp_path, keep):
    """A file cut inside its directory chain (a row of its own) or inside
    its last record's values (rows of the records lost): the problem says
    where the file is cut in kvr check's words and names kvr salvage, and
    the catalogue warns of nothing."""
    path = str(tmp_path / "long.afu")
    with kvrlib.open(path, "create") as f:
        for node in range(1, 41):       # three directory blocks
            f.write(np.arange(4, dtype=np.float32), node=node, direction="X+")
    data = open(path, "rb").read()
    blocks = len(data) // 512
    end = (blocks // 2) * 512 if keep == 0.5 else len(data) + keep
    with open(path, "wb") as f:
        f.write(data[:end])
    sentence = ("the file is truncated at block %d of %d; kvr salvage copies "
                "the records it still holds" % (end // 512, blocks))
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        cat = kvrlib.catalogue(path)
    trouble = cat[cat.problem.notna()]
    assert len(trouble) >= 1
    assert trouble.problem.str.endswith(sentence).all(), \
        trouble.problem.tolist()
    if keep == 0.5:
        assert trouble.problem.iloc[0] == "%s: %s" % (path, sentence)
    program = os.environ.get("KVR_TOOL")
    if program:
        check = subprocess.run([program, "check", path], capture_output=True,
                               text=True, check=False)
        assert "%s: %s\n" % (path, sentence) in check.stdout, check.stdout


def test_damaged_files_never_break_a_catalogue(archive, tmp_path):
    """Files with random words overwritten in their header, directory and
    record header blocks: the catalogue lists each of them, by its records
    or as a problem, and raises for none."""
    _, paths = archive
    original = open(paths[2], "rb").read()
    blocks = len(original) // 512
    rng = np.random.default_rng(22)
    damaged = []
    for i in range(40):
        data = bytearray(original)
        for _ in range(int(rng.integers(1, 6))):
            block = int(rng.choice([0, 2] + list(range(3, blocks))))
            word = int(rng.integers(0, 128))
            value = int(rng.choice([0, -1, 1 << 30, -(1 << 31), blocks + 7,
                                    int(rng.integers(-1000, 1000))]))
            data[block * 512 + 4 * word:block * 512 + 4 * word + 4] = \
                np.int32(value).tobytes()
        path = str(tmp_path / ("damaged%02d.afu" % i))
        open(path, "wb").write(bytes(data))
        damaged.append(path)
    cat = kvrlib.catalogue(damaged)
    assert set(cat.path) == set(damaged)
    assert cat.problem.notna().any()   # the damage was seen somewhere


@pytest.mark.parametrize("chunk", [1, 3, 5])
def test_files_beyond_a_chunk_of_headers_catalogue_alike(archive, monkeypatch,
                                                        chunk):
    """Header pairs are gathered in chunks; files of more records than a
    chunk, and files that do not fit in what is left of one, come out the
    same, a record whose header cannot be read among them."""
    folder, paths = archive
    damage_record_entry(paths[1], 2, 1 << 20)
    whole = kvrlib.catalogue(folder)
    assert whole.problem.notna().sum() == 1
    catalogue_module = importlib.import_module("kvrlib.catalogue")
    monkeypatch.setattr(catalogue_module, "_CHUNK", chunk)
    pd.testing.assert_frame_equal(kvrlib.catalogue(folder), whole)


def test_a_file_of_the_other_byte_order_catalogues_alike(archive, tmp_path):
    _, paths = archive
    other = str(tmp_path / "other.afu")
    shutil.copy(paths[2], other)
    foreign.convert_file(other)
    mine = kvrlib.catalogue(paths[2]).drop(columns="path")
    theirs = kvrlib.catalogue(other).drop(columns="path")
    pd.testing.assert_frame_equal(mine, theirs)


def test_files_held_open_are_left_alone(archive):
    _, paths = archive
    with kvrlib.open(paths[0]) as f:
        before = f[1].values()
        kvrlib.catalogue(paths * 3)
        np.testing.assert_array_equal(f[1].values(), before)
        assert len(f) == 4


def test_an_empty_catalogue_has_the_columns_and_types():
    cat = kvrlib.catalogue([])
    assert len(cat) == 0 and list(cat.columns) == list(kvrlib.CATALOGUE_COLUMNS)
    assert str(cat.number.dtype) == "Int64"


@pytest.mark.parametrize("text, when", [
    ("24-DEC-26   15:04:02", datetime.datetime(2026, 12, 24, 15, 4, 2)),
    ("01-jan-1999 00:00:59", datetime.datetime(1999, 1, 1, 0, 0, 59)),
    ("05-MAR-69   12:00:00", datetime.datetime(1969, 3, 5, 12)),
    ("05-MAR-68   12:00:00", datetime.datetime(2068, 3, 5, 12)),
    ("", None),
    ("                    ", None),
    ("31-FEB-20   10:00:00", None),        # no such day
    ("24-DXC-26   15:04:02", None),
    ("24-DEC-26   25:04:02", None),
    ("24-DEC-26 x 15:04:02", None),
])
def test_dates(text, when):
    assert parse_date(text) == when


def test_the_package_works_without_pandas_and_dask(archive):
    _, paths = archive
    script = ("import sys; sys.modules['pandas'] = None; "
              "sys.modules['dask'] = None; import kvrlib, kvrlib.dask\n"
              "with kvrlib.open(%r) as f: assert len(f) == 4\n"
              "def report(call):\n"
              "    try: call()\n"
              "    except ImportError as e: print(e)\n"
              "report(lambda: kvrlib.catalogue(%r))\n"
              "del sys.modules['pandas']\n"
              "report(lambda: kvrlib.dask.catalogue(%r))\n"
              % (paths[0], paths[0], paths[0]))
    done = subprocess.run([sys.executable, "-c", script], capture_output=True,
                          text=True, timeout=60,
                          env=dict(os.environ, PYTHONPATH=os.pathsep.join(
                              sys.path)))
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert len(lines) == 2
    assert "pandas" in lines[0] and "python3-pandas" in lines[0]
    assert "dask" in lines[1] and "python3-dask" in lines[1]
