"""Writing and reading function records: layouts, ranges, header fields and
texts, lookup, runs written into stored records, and the refusals."""

import os
import sys

import numpy as np
import pytest

import kvrlib

RNG = np.random.default_rng(7)

# (values, abscissa, data type, spacing, ordinate shape per value)
LAYOUTS = [
    pytest.param(RNG.standard_normal(300).astype(np.float32), None, 2, 1,
                 id="real"),
    pytest.param((RNG.standard_normal(200) + 1j * RNG.standard_normal(200))
                 .astype(np.complex64), None, 5, 1, id="complex"),
    pytest.param(RNG.standard_normal((150, 2)).astype(np.float32), None, 7, 1,
                 id="pairs"),
    pytest.param(RNG.standard_normal(129).astype(np.float32),
                 np.linspace(0, 10, 129, dtype=np.float32), 2, 0,
                 id="real-with-abscissa"),
    pytest.param(np.arange(64, dtype=np.complex64) * (1 - 2j),
                 np.arange(64, dtype=np.float32) ** 2, 5, 0,
                 id="complex-with-abscissa"),
]


@pytest.mark.parametrize("values, abscissa, data_type, spacing", LAYOUTS)
def test_values_round_trip_in_every_layout(path, values, abscissa, data_type,
                                           spacing):
    with kvrlib.open(path, "create") as f:
        written = f.write(values, abscissa=abscissa, node=12, direction="y-",
                          node2=3, direction2="RZ+")
    with kvrlib.open(path) as f:
        (rec,) = f.records()
        assert (rec.number, rec.data_type, rec.spacing, rec.n_values) == (
            written.number, data_type, spacing, len(values))
        assert rec.key == (12, "Y-", 3, "RZ+", 1)
        assert (rec.response, rec.reference) == ("12Y-", "3RZ+")
        assert rec.coordinates == ((12, "Y-"), (3, "RZ+"))
        x, y = rec.values(abscissa=True)
        assert y.dtype == values.dtype and y.shape == values.shape
        np.testing.assert_array_equal(y, values)
        if abscissa is None:    # evenly spaced: the abscissa of the step
            assert x.shape == (len(values),)
            np.testing.assert_array_equal(x, rec.x())
        else:
            np.testing.assert_array_equal(x, abscissa)
        # 2 header blocks and the element data words, 128 a block.
        words = values.size * (2 if data_type == 5 else 1) + (
            0 if abscissa is None else len(values))
        assert rec.blocks == 2 + -(-words // 128)


_GRID = (RNG.standard_normal((6, 40)) + 1j * RNG.standard_normal((6, 40))
         ).astype(np.complex64)


@pytest.mark.parametrize("values", [
    pytest.param(_GRID[:, 3], id="complex-column"),
    pytest.param(_GRID[2, ::-1], id="complex-reversed"),
    pytest.param(_GRID.real[1, ::3], id="real-strided"),
    pytest.param(_GRID.view(np.float32).reshape(6, 40, 2)[:, 5], id="pairs-column"),
])
def test_views_of_values_in_place_are_written_as_their_values(path, values):
    # Values already of the stored type are taken without a copy when they
    # lie in order: a strided or reversed view must still be written as the
    # values it shows, by write and by write_many, and be left unchanged.
    kept = values.copy()
    with kvrlib.open(path, "create") as f:
        one = f.write(values, response="1X+", reference="1Z+")
        many = f.write_many([values, values], response=["2X+", "3X+"],
                            reference="1Z+")
        stack = f.write_many(np.stack([values, values])[:, ::1],
                             response=["4X+", "5X+"], reference="1Z+")
        for rec in [one, *many, *stack]:
            np.testing.assert_array_equal(rec.values(), kept)
    np.testing.assert_array_equal(values, kept)


@pytest.mark.parametrize("start, stop", [
    (None, None), (0, 1), (127, 129), (128, 256), (5, 6), (-10, None),
    (None, -1), (990, 2000), (700, 300), (1024, None)])
def test_a_range_of_values_is_the_slice_of_all_values(path, start, stop):
    data = np.arange(1024, dtype=np.float32) * 0.5
    absc = np.arange(1024, dtype=np.float32) + 1000
    with kvrlib.open(path, "create") as f:
        real = f.write(data)
        with_x = f.write(data, abscissa=absc, header={"data_type": 2})
        cplx = f.write(data.astype(np.complex64) * 1j)
        np.testing.assert_array_equal(real.values(start, stop), data[start:stop])
        x, y = with_x.values(start, stop, abscissa=True)
        np.testing.assert_array_equal(x, absc[start:stop])
        np.testing.assert_array_equal(y, data[start:stop])
        np.testing.assert_array_equal(cplx.values(start, stop),
                                      (data.astype(np.complex64) * 1j)[start:stop])


@pytest.mark.parametrize("start, stop", [
    (None, None), (0, 1), (127, 129), (-10, None), (None, -1), (990, 2000),
    (700, 300)])
def test_evenly_spaced_values_come_with_their_abscissa(path, start, stop):
    """values(abscissa=True) of an evenly spaced record gives start + i *
    step, as x() does, for a whole record, a slice of it, and among the
    values of many records."""
    data = np.arange(1024, dtype=np.float32)
    axis = 10.0 + np.arange(1024) * 0.5
    with kvrlib.open(path, "create") as f:
        f.write(data, header={1002: 0.5, 1003: 10.0})
        f.write(data[:5].astype(np.complex64), header={1002: 0.25})
    with kvrlib.open(path) as f:
        x, y = f[1].values(start, stop, abscissa=True)
        assert x.dtype == np.float64
        np.testing.assert_array_equal(x, axis[start:stop])
        np.testing.assert_array_equal(x, f[1].x(start, stop))
        np.testing.assert_array_equal(y, data[start:stop])
        (x1, y1), (x2, y2) = f.values_of(abscissa=True)
        np.testing.assert_array_equal(x1, axis)
        np.testing.assert_array_equal(x2, np.arange(5) * 0.25)
        assert len(y2) == 5


def test_a_range_reads_only_the_blocks_that_hold_it(path):
    with kvrlib.open(path, "create") as f:
        rec = f.write(np.arange(1024, dtype=np.float32))
        first, blocks = rec.first_block, rec.blocks
    # Cut the file after the first data block: values 0 to 127 still read.
    with open(path, "r+b") as raw:
        raw.truncate(512 * (first + 2))
    with pytest.warns(kvrlib.KvrWarning, match="truncated: it ends at byte "
                      "3072, after block 6, but its header counts 13 blocks"):
        f = kvrlib.open(path)
    with f:
        np.testing.assert_array_equal(f[1].values(0, 128), np.arange(128))
        with pytest.raises(kvrlib.TruncatedFile,
                           match="record 1 lies in blocks 4 to 13, but the "
                                 "file ends with block 6"):
            f[1].values(0, 129)
    assert blocks == 10


def test_header_fields_by_number_and_name(path):
    with kvrlib.open(path, "create") as f:
        rec = f.write(np.ones(10, np.float32), node=5, direction="X-",
                      header={"step": 0.25, 3: -7, 901: 42, "set_number": 0,
                              1015: 2.5, 701: 12},
                      texts={"text_1": "first line", 2018: "short",
                             "time_stamp": "012:03:04:05.25",
                             "created": "01-JAN-99   12:00:00"})
        h = rec.header
        assert h[1002] == h["step"] == 0.25
        assert (h[3], h[901], h[701], h[1015]) == (-7, 42, 12, 2.5)
        assert h["direction"] == h[53] == "X-" and h["node"] == 5
        assert h.named()["n_values"] == 10 and h["data_type"] == 2
        assert set(h) == set(kvrlib.fields.INTEGER_FIELDS) | set(
            kvrlib.fields.REAL_FIELDS)
        t = rec.texts
        assert set(t) == set(kvrlib.fields.TEXT_FIELDS)
        assert t["text_1"] == t[2001] == "first line" and t[2018] == "short"
        assert t["response"] == "5X-" and t["reference"] == "1X+"
        assert t["time_stamp"] == "012:03:04:05.250000"
        assert t["created"] == "01-JAN-99   12:00:00"
        assert t["written"] != "" and t[2002] == ""
        with pytest.raises(KeyError):
            h["no such field"]


def test_lookup_by_number_and_by_coordinates(path):
    with kvrlib.open(path, "create") as f:
        f.write(np.zeros(4, np.float32), number=9, node=1, direction="Z+")
        for _ in range(3):
            f.write(np.zeros(4, np.float32), node=20, direction="X+", node2=2,
                    direction2="Y+")
        f.write(np.zeros(4, np.float32), number=2)
        assert [r.number for r in f.records()] == [2, 9, 10, 11, 12]
        assert [r.number for r in f] == [2, 9, 10, 11, 12]
        assert len(f) == 5 and 9 in f and 3 not in f
        assert f[9].key == (1, "Z+", 1, "X+", 1)
        assert f.find(20, "X+", 2, "Y+").version == 3
        assert f.find(20, "x+", 2, "y+", "highest").number == 12
        assert f.find(20, "X+", 2, "Y+", "lowest").number == 10
        assert f.find(20, "X+", 2, "Y+", 2).number == 11
        with pytest.raises(kvrlib.RecordNotFound) as e:
            f.find(20, "X+", 2, "Y+", 4)
        assert e.value.status == -6 and isinstance(e.value, KeyError)
        with pytest.raises(kvrlib.RecordNotFound, match="no record 3 in"):
            f[3]
        with pytest.raises(ValueError):
            f.find(20, "X+", 2, "Y+", "newest")
        with pytest.raises(TypeError):
            f["9"]


def test_numbers_and_versions_given_or_assigned(path):
    with kvrlib.open(path, "create") as f:
        a = f.write(np.zeros(3, np.float32), node=4)
        b = f.write(np.zeros(3, np.float32), node=4, version=7)
        c = f.write(np.zeros(3, np.float32), node=4)
        assert [(r.number, r.version) for r in (a, b, c)] == [(1, 1), (2, 7), (3, 8)]
        with pytest.raises(kvrlib.RecordExists) as e:
            f.write(np.zeros(3, np.float32), number=2)
        assert e.value.status == -7 and len(f) == 3


def test_a_run_of_values_written_into_a_stored_record(path):
    data = np.arange(300, dtype=np.float32)
    with kvrlib.open(path, "create") as f:
        rec = f.write(data, abscissa=data * 2)
        cplx = f.write(np.zeros(50, np.complex64))
        rec.write_values(np.full(130, -1, np.float32), start=100)
        cplx.write_values(np.array([1 + 1j, 2 + 2j]), start=48)
    with kvrlib.open(path) as f:
        x, y = f[1].values(abscissa=True)
        expected = data.copy()
        expected[100:230] = -1
        np.testing.assert_array_equal(y, expected)
        np.testing.assert_array_equal(x, data * 2)   # the abscissa kept
        np.testing.assert_array_equal(f[2].values()[47:], [0, 1 + 1j, 2 + 2j])
        assert len(f) == 2


@pytest.mark.parametrize("kwargs, error, status", [
    (dict(header={"data_type": 3}), kvrlib.BadHeaderField, -10060),
    (dict(header={"spacing": 1, "step": 0.0}), kvrlib.BadHeaderField, -10071),
    (dict(node=-1), kvrlib.BadHeaderField, -10052),
    (dict(header={701: 4}), kvrlib.BadHeaderField, -10701),
    (dict(header={54: 1}), kvrlib.InvalidArgument, -1),
    (dict(header={1: 5}), kvrlib.InvalidArgument, -1),
    (dict(texts={2011: "not a date"}), kvrlib.InvalidArgument, -1),
    (dict(texts={2050: "400:00:00:00"}), kvrlib.BadHeaderField, -12050),
])
def test_refused_headers_raise_the_library_status(path, kwargs, error, status):
    with kvrlib.open(path, "create") as f:
        with pytest.raises(error) as e:
            f.write(np.ones(8, np.float32), **kwargs)
        assert e.value.status == status
        assert "status %d" % status in str(e.value)
        assert len(f) == 0
    if status < -10000:
        assert e.value.field == -10000 - status


@pytest.mark.parametrize("values, kwargs", [
    (np.ones(4, np.complex64), dict(header={"data_type": 2})),
    (np.ones(4, np.float32), dict(header={"data_type": 7})),
    (np.ones((4, 3), np.float32), {}),
    (np.ones(4, np.float32), dict(abscissa=np.ones(3))),
    (np.ones(4, np.float32), dict(header={"spacing": 0})),
    (np.ones(4, np.float32), dict(header={"spacing": 1}, abscissa=np.ones(4))),
    (np.ones(4, np.float32), dict(direction="X1")),
    (np.ones(4, np.float32), dict(direction="ABCDE")),
    (np.ones(4, np.float32), dict(texts={2040: "1X+"})),
    (np.ones(4, np.float32), dict(header={2001: "text"})),
    (np.ones(4, np.float32), dict(number=-1)),
])
def test_values_or_fields_that_cannot_be_stored_are_refused(path, values, kwargs):
    with kvrlib.open(path, "create") as f:
        with pytest.raises(ValueError):
            f.write(values, **kwargs)
        assert len(f) == 0


@pytest.mark.parametrize("values, kwargs, words", [
    (["1.5", "2"], {}, "values must be numbers .* not an array of <U3"),
    ([1, None], {}, "values must be numbers .* of object"),
    (np.ones(3, bool), {}, "of bool"),
    (np.ones(2, np.float32), dict(abscissa=["a", "b"]),
     "the abscissa must be numbers"),
])
def test_values_that_are_no_numbers_raise_type_error(path, values, kwargs,
                                                      words):
    with kvrlib.open(path, "x") as f:
        with pytest.raises(TypeError, match=words):
            f.write(values, **kwargs)
        assert len(f) == 0


def test_refused_runs(path):
    with kvrlib.open(path, "create") as f:
        rec = f.write(np.zeros(10, np.float32))
        with pytest.raises(kvrlib.InvalidArgument) as e:
            rec.write_values(np.ones(3, np.float32), start=8)
        assert e.value.routine == "kvrfuw"
        with pytest.raises(ValueError):
            rec.write_values(np.ones(3, np.float32), start=-1)
        with pytest.raises(ValueError):
            rec.write_values(np.ones(3, np.complex64))
        np.testing.assert_array_equal(rec.values(), np.zeros(10))


def _patch_word(path, block, word, value):
    with open(path, "r+b") as raw:
        raw.seek(512 * (block - 1) + 4 * (word - 1))
        raw.write(np.array([value], np.int32).tobytes())


def test_damaged_counts_are_refused_before_any_array_is_made(path):
    with kvrlib.open(path, "create") as f:
        first = f.write(np.zeros(10, np.float32)).first_block
    _patch_word(path, first, 14, 2**31 - 1)      # number of values
    with kvrlib.open(path) as f:
        with pytest.raises(kvrlib.DamagedFile):
            f[1].values()
    _patch_word(path, first, 14, -5)
    with kvrlib.open(path) as f:
        with pytest.raises(kvrlib.DamagedFile):
            f[1].values(0, 1)
    _patch_word(path, 1, 126, 2**31 - 1)          # number of records
    with kvrlib.open(path) as f:
        with pytest.raises(kvrlib.DamagedFile):
            f.records()
    assert os.path.getsize(path) == 512 * (first + 2)


@pytest.mark.parametrize("kwargs, error", [
    (dict(node=2**31), ValueError),
    (dict(header={3: -2**31 - 1}), ValueError),
    (dict(number=2**32), ValueError),
    (dict(header={4: 1.5}), TypeError),
    (dict(number=-3), kvrlib.InvalidArgument),
])
def test_integers_that_no_word_holds_are_refused(path, kwargs, error):
    with kvrlib.open(path, "create") as f:
        with pytest.raises(error):
            f.write(np.ones(2, np.float32), **kwargs)
        assert len(f) == 0


def test_values_of_many_records_equal_the_values_of_each(path, monkeypatch):
    layouts = [p.values for p in LAYOUTS]
    with kvrlib.open(path, "create") as f:
        for values, abscissa, _, _ in layouts * 3:
            f.write(values, abscissa=abscissa)
    with kvrlib.open(path) as f:
        records = f.records()
        one_by_one = [r.values(abscissa=True) for r in records]
        # Small runs of records a call, so that several calls are made.
        monkeypatch.setattr(kvrlib.file, "_MANY_WORDS", 600)
        together = f.values_of(abscissa=True)
        assert len(together) == len(one_by_one) == 3 * len(layouts)
        for (x1, y1), (x2, y2) in zip(one_by_one, together):
            assert y1.dtype == y2.dtype and y1.shape == y2.shape
            np.testing.assert_array_equal(y1, y2)
            assert (x1 is None) == (x2 is None)
            if x1 is not None:
                np.testing.assert_array_equal(x1, x2)
        some = f.values_of(records[2:4])
        np.testing.assert_array_equal(some[1], one_by_one[3][1])
        assert f.values_of([]) == []


@pytest.mark.parametrize("values", [
    pytest.param(LAYOUTS[0].values[0], id="real"),
    pytest.param(LAYOUTS[1].values[0], id="complex"),
    pytest.param(LAYOUTS[2].values[0], id="pairs"),
])
def test_values_of_records_of_one_layout_equal_the_values_of_each(
        path, monkeypatch, values):
    # Records of one layout are read as rows of one array: each row must be
    # its record's values, of its type and shape, run after run, and a
    # shorter record among them must not shift the rows after it.
    with kvrlib.open(path, "create") as f:
        for k in range(7):
            f.write(values * (k + 1) if k != 4 else values[:-3])
    with kvrlib.open(path) as f:
        one_by_one = [r.values() for r in f.records()]
        monkeypatch.setattr(kvrlib.file, "_MANY_WORDS", values.nbytes)
        for together in (f.values_of(), list(f.iter_values())):
            assert len(together) == 7
            for y1, y2 in zip(one_by_one, together):
                assert y1.dtype == y2.dtype and y1.shape == y2.shape
                np.testing.assert_array_equal(y1, y2)


def test_values_of_a_damaged_record_raise(path):
    with kvrlib.open(path, "create") as f:
        f.write(np.arange(300, dtype=np.float32))
        f.write(np.arange(10, dtype=np.float32))
    with kvrlib.open(path) as f:
        records = f.records()
    # The second record's header asks for more values than its blocks hold.
    data = bytearray(open(path, "rb").read())
    header = (records[1].first_block - 1) * 512
    data[header + 13 * 4:header + 14 * 4] = (10 ** 6).to_bytes(4, sys.byteorder)
    open(path, "wb").write(bytes(data))
    with kvrlib.open(path) as f:
        with pytest.raises(kvrlib.KvrError) as raised:
            f.values_of()
        assert raised.value.status == -1


def test_many_records_written_in_one_call_as_one_by_one(path, tmp_path):
    rows = [RNG.standard_normal(20 + 37 * i % 300).astype(np.float32)
            for i in range(40)]
    rows[5] = (rows[5] + 1j).astype(np.complex64)
    nodes = [1 + i % 3 for i in range(40)]
    other = str(tmp_path / "one.afu")
    with kvrlib.open(path, "create") as f, kvrlib.open(other, "create") as g:
        many = f.write_many(rows, node=nodes, direction="Y+", step=0.5)
        one = [g.write(v, node=n, direction="Y+", step=0.5)
               for v, n in zip(rows, nodes)]
        assert [(r.number, r.version, r.response) for r in many] == \
            [(r.number, r.version, r.response) for r in one]
        for r, v in zip(many, rows):
            np.testing.assert_array_equal(r.values(), v)
        # A 2-D array holds one record a row; an empty list writes nothing.
        table = np.arange(12, dtype=np.float32).reshape(3, 4)
        more = f.write_many(table, node=9)
        assert [r.number for r in more] == [41, 42, 43]
        np.testing.assert_array_equal(more[2].values(), table[2])
        assert f.write_many([]) == [] and len(f) == 43


def _written_alike(record):
    """What a record holds, but for its dates."""
    texts = {k: v for k, v in record.texts.items() if k not in (2011, 2012)}
    return (record.number, record.version, record.response,
            record.reference, dict(record.header.items()), texts,
            record.values().tobytes())


# Records of one shape and type that differ only in their coordinates.
@pytest.mark.parametrize("values, kwargs", [
    (RNG.standard_normal((6, 16)).astype(np.float32),
     dict(node=[5, 1, 5, 7, 0, 2**31 - 1], direction="y+", node2=3,
          direction2="Z-", step=0.25)),
    ((RNG.standard_normal((5, 8)) + 1j).astype(np.complex128),
     dict(response=["1X+", "2X+", "1x+", (4, "Y-"), "2X+"],
          reference=(9, "Z+"), function="frequency response function")),
    (np.arange(4 * 6 * 2, dtype=np.int64).reshape(4, 6, 2),
     dict(response="3X+", reference=["1Z+", "2Z+", "3Z+", "4Z+"])),
    ([np.full(10, i, np.float64) for i in range(3)],
     dict(node=[1, 2, 3], direction="X+", header={"spacing": 1},
          texts={"text_1": "run"})),
])
def test_many_alike_records_are_written_as_one_by_one(path, tmp_path, values,
                                                      kwargs):
    other = str(tmp_path / "one.afu")
    with kvrlib.open(path, "create") as f, kvrlib.open(other, "create") as g:
        many = f.write_many(values, **kwargs)
        one = []
        for i, v in enumerate(values):
            each = {k: (w[i] if isinstance(w, list) else w)
                    for k, w in kwargs.items()}
            one.append(g.write(v, **each))
        assert [_written_alike(r) for r in many] == \
            [_written_alike(r) for r in one]


# A record that would be refused is refused as one by one refuses it, and
# nothing is written.
@pytest.mark.parametrize("values, kwargs, raised", [
    (np.ones((3, 4)), dict(node=[1, -2, 3], direction="X+"), kvrlib.KvrError),
    (np.ones((3, 4)), dict(node=[1, 2.5, 3], direction="X+"), TypeError),
    (np.ones((3, 4)), dict(response=["1X+", "-5X+", "3X+"]), ValueError),
    (np.array([[1.0, 2.0], [1e39, 0.0]]), dict(node=1), ValueError),
])
def test_many_alike_records_one_of_them_refused(path, values, kwargs, raised):
    with kvrlib.open(path, "create") as f:
        with pytest.raises(raised):
            f.write_many(values, **kwargs)
        assert len(f) == 0


@pytest.mark.parametrize("kwargs, words", [
    (dict(response=["1X+", "2X+"]), "response= holds 2 values for 3 records"),
    (dict(node=np.arange(4), direction="X+"), "node= holds 4 values for 3"),
])
def test_many_records_with_a_list_of_the_wrong_length_write_none(path, kwargs,
                                                                  words):
    with kvrlib.open(path, "x") as f:
        with pytest.raises(ValueError, match=words):
            f.write_many(np.ones((3, 8), np.float32), **kwargs)
        assert len(f) == 0


def test_a_refused_record_of_many_raises_after_the_others_are_written(path):
    with kvrlib.open(path, "create") as f:
        with pytest.raises(kvrlib.KvrError):
            f.write_many([np.zeros(3, np.float32)] * 3, header={"step": 0},
                         start=0)
        assert len(f) == 0
