"""Records found by what they measure, and one set of names for the things
a record holds: Record attributes, catalogue columns, rec.attrs and the
keys of `kvr ls --json`."""

import json
import warnings

import numpy as np
import pytest

import kvrlib


@pytest.fixture
def shared_pair(path):
    """At 17Y+ / 1Z+: an FRF (v1), its coherence (v2), a time response (v3)
    and a second FRF (v4); at 2X+ / 1Z+ two versions of one time response;
    at 3X+ / 1Z+ one record."""
    with kvrlib.open(path, "x") as f:
        frf = dict(response="17Y+", reference="1Z+", x_quantity="frequency",
                   step=0.5)
        f.write(np.ones(8, np.complex64), function="FRF",
                y_quantity="acceleration / excitation force", **frf)
        f.write(np.ones(8, np.float32), function="coherence", **frf)
        f.write(np.ones(8, np.float32), response="17Y+", reference="1Z+",
                function="time response", x_quantity="time", step=1e-3)
        f.write(np.full(8, 2, np.complex64), function=4, **frf)
        for _ in range(2):
            f.write(np.ones(4, np.float32), response="2X+", reference="1Z+",
                    function="time response")
        f.write(np.ones(4, np.float32), response="3X+", reference="1Z+")
    return path


@pytest.mark.parametrize("lookup, number", [
    (lambda f: f["17Y+", "1Z+", "FRF"], 4),
    (lambda f: f["17y+", "1z+", "frequency response function", "lowest"], 1),
    (lambda f: f["17Y+", "1Z+", 1, "FRF"], 1),
    (lambda f: f.find("17Y+", "1Z+", function="coherence"), 2),
    (lambda f: f.find(17, "Y+", 1, "Z+", function=1), 3),
    (lambda f: f["17Y+", "1Z+", 3], 3),           # a version names one
    (lambda f: f["2X+", "1Z+"], 6),                # versions of one kind
    (lambda f: f["3X+", "1Z+"], 7),
])
def test_a_function_kind_picks_the_record_of_a_shared_pair(shared_pair,
                                                            lookup, number):
    with kvrlib.open(shared_pair) as f:
        assert lookup(f).number == number


def test_a_shared_pair_without_a_kind_is_refused_with_its_records(
        shared_pair):
    with kvrlib.open(shared_pair) as f:
        with pytest.raises(kvrlib.AmbiguousRecord) as caught:
            f["17Y+", "1Z+"]
        e = caught.value
        assert isinstance(e, KeyError)
        assert not isinstance(e, kvrlib.RecordNotFound)
        assert [r.number for r in e.records] == [1, 2, 3, 4]
        for kind in ("frequency response function", "coherence",
                     "time response"):
            assert kind in str(e)
        with pytest.raises(kvrlib.AmbiguousRecord):
            f.find("17Y+", "1Z+", version="lowest")
        with pytest.raises(kvrlib.RecordNotFound, match="it holds"):
            f["17Y+", "1Z+", "FRF", 2]     # version 2 is the coherence
        with pytest.raises(kvrlib.RecordNotFound):
            f["3X+", "1Z+", "FRF"]


def test_a_pair_of_one_record_reads_no_header(shared_pair, monkeypatch):
    with kvrlib.open(shared_pair) as f:
        reads = []
        real = f._read_headers
        monkeypatch.setattr(f, "_read_headers",
                            lambda rs: (reads.append(len(rs)), real(rs)))
        assert f["3X+", "1Z+"].number == 7
        assert reads == []
        f["2X+", "1Z+"]                 # two versions: their kinds are read
        assert reads == [2]


def test_membership_length_iteration_and_keys(shared_pair):
    with kvrlib.open(shared_pair) as f:
        cases = {("17Y+", "1Z+"): True, ("17Y+", "1Z+", "coherence"): True,
                 ("17Y+", "1Z+", "shock response spectrum"): False,
                 ("2X+", "1Z-"): False, "17Y+": True, "17y+": True,
                 ((17, "Y+"), (1, "Z+")): True,
                 ((17, "Y+"), "1Z+", "coherence"): True,
                 "9X+": False, 7: True, 8: False}
        for key, expected in cases.items():
            assert (key in f) is expected, key
        assert len(f) == 7 == len(list(f)) == len(f.keys())
        assert f.keys()[:2] == [("17Y+", "1Z+", 1), ("17Y+", "1Z+", 2)]
        for key, record in f.items():
            assert f[key].number == record.number


@pytest.mark.parametrize("key", [
    True, None, 1.5, b"17Y+", [7], {}, "no coordinate", "17Y+\0",
    (), ("17Y+",), ("17Y+", "1Z+", 1, "FRF", 2),
    (17, "Y+"), (3, "X+"),          # a response 17 or 3, not 17Y+ or 3X+
    (1, 2, 3, 4), (17, "Y+", 1, "Z+"), ("17Y+", "no coordinate"),
    ("17Y+", "1Z+", -1), ("17Y+", "1Z+", True), ("17Y+", "1Z+", "no kind"),
])
def test_a_key_f_refuses_is_not_in_the_file(shared_pair, key):
    with kvrlib.open(shared_pair) as f:
        assert (key in f) is False
        with pytest.raises((TypeError, ValueError)):
            f[key]
    with pytest.raises(ValueError, match="closed"):
        key in f


def test_catalogue_columns_are_the_record_attributes(shared_pair):
    cat = kvrlib.catalogue([shared_pair])
    with kvrlib.open(shared_pair) as f:
        for row, record in zip(cat.itertuples(index=False), f):
            attrs = record.attrs
            for column in kvrlib.CATALOGUE_COLUMNS:
                if column in ("path", "problem"):
                    continue
                value = getattr(row, column)
                assert attrs[column] == value, column
                if column not in ("text_1",):
                    got = getattr(record, column)
                    if column in ("x_quantity", "y_quantity"):
                        got = got.name
                    assert got == value, column


def test_attrs_is_a_read_only_mapping_of_named_fields(shared_pair):
    with kvrlib.open(shared_pair) as f:
        rec = f[1]
        attrs = rec.attrs
        assert attrs["text_1"] == "" and attrs["n_values"] == 8
        assert attrs["created"] == rec.created and rec.created is not None
        assert attrs["function"] == "frequency response function"
        assert (attrs["x_unit"], attrs["y_unit"]) == ("Hz", "m/s²/N")
        with pytest.raises(TypeError):
            attrs["text_1"] = "x"
        with pytest.raises(KeyError, match="names are"):
            attrs["no such"]
        # Field numbers stay reachable.
        assert rec.header[66] == rec.header["n_values"] == 8


def test_old_names_still_work_and_warn(shared_pair):
    with kvrlib.open(shared_pair) as f:
        rec = f[1]
        for old, new in (("coordinate", "response"),
                         ("coordinate2", "reference"),
                         ("count", "n_values")):
            with pytest.warns(DeprecationWarning, match=new):
                assert getattr(rec, old) == getattr(rec, new)
        with pytest.warns(DeprecationWarning, match="text_1"):
            assert rec.texts["line1"] == rec.texts["text_1"]
        with pytest.warns(DeprecationWarning, match="n_values"):
            assert rec.attrs["count"] == 8
    cat = kvrlib.catalogue([shared_pair])
    with pytest.warns(DeprecationWarning, match="function_code"):
        old_style = cat[cat.function == 4]
    assert old_style.number.tolist() == [1, 4]
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert cat[cat.function == "coherence"].number.tolist() == [2]


def test_kvr_json_keys_are_the_catalogue_columns(shared_pair, kvr):
    listed = json.loads(kvr("ls", shared_pair, "--json"))
    cat = kvrlib.catalogue([shared_pair])
    for item, row in zip(listed, cat.itertuples(index=False)):
        for column in kvrlib.CATALOGUE_COLUMNS:
            if column in ("path", "problem", "created", "written"):
                continue
            want = getattr(row, column)
            if column in ("start", "step"):   # written as float32 digits
                want = pytest.approx(want, rel=1e-7)
            assert item[column] == want, column
        # The previous release's keys, for one more release.
        assert (item["record"], item["values"], item["function_kind"]) == (
            row.number, row.n_values, row.function_code)


def test_replace_rewrites_the_record_of_the_same_function_kind(shared_pair):
    with kvrlib.open(shared_pair, "r+") as f:
        new = f.write(np.full(8, 0.5, np.float32), response="17Y+",
                      reference="1Z+", function="coherence", replace=True)
        assert (new.number, new.version) == (2, 2)
        assert f["17Y+", "1Z+", 3].function == "time response"   # kept
        assert f["17Y+", "1Z+", "coherence"].values()[0] == 0.5
        fresh = f.write(np.ones(8, np.float32), response="17Y+",
                        reference="1Z+", function="auto spectrum",
                        replace=True)                # none of its kind
        assert fresh.version == 5 and len(f) == 8


def test_old_catalogue_columns_still_read_with_a_warning(shared_pair):
    cat = kvrlib.catalogue([shared_pair])
    for old, new in (("record", "number"), ("x_step", "step"),
                     ("x_start", "start"), ("line1", "text_1"),
                     ("function_name", "function")):
        with pytest.warns(DeprecationWarning, match=new):
            assert getattr(cat, old).tolist() == cat[new].tolist()
        with pytest.warns(DeprecationWarning):
            assert cat[old].tolist() == cat[new].tolist()
    chosen = cat[cat.n_values == 8].reset_index(drop=True)
    with pytest.warns(DeprecationWarning):
        assert chosen[["record", "response"]].columns.tolist() == [
            "number", "response"]
    with pytest.raises(AttributeError):
        cat.no_such_column
