"""Deleting and replacing records, and versions kept as given."""

import os

import numpy as np
import pytest

import kvrlib


def _values(n=300, fill=0.0):
    return np.full(n, fill, np.float32)


def test_delete_by_record_number_or_coordinates_and_blocks_taken_again(path):
    with kvrlib.open(path, "x") as f:
        a = f.write(_values(), response="1X+", reference="1Z+")
        b = f.write(_values(), response="2X+", reference="1Z+")
        f.write(_values(), response="3X+", reference="1Z+")
        size = os.path.getsize(path)
        f.delete(a)
        del f["2X+", "1Z+"]
        assert [r.number for r in f] == [3] and len(f) == 1
        assert a.number not in f and ("2X+", "1Z+") not in f
        # Records that fit in the freed blocks take them: the file keeps
        # its size.
        c = f.write(_values(fill=7), response="4X+", reference="1Z+")
        d = f.write(_values(200), response="5X+", reference="1Z+")
        assert {c.first_block, d.first_block} == {a.first_block, b.first_block}
        assert os.path.getsize(path) == size
        np.testing.assert_array_equal(c.values(), _values(fill=7))
        with pytest.raises(kvrlib.RecordNotFound, match="no record 1 in"):
            del f[1]
    with kvrlib.open(path) as f:
        assert [r.response for r in f] == ["3X+", "4X+", "5X+"]


def test_delete_is_refused_where_writing_is(path):
    with kvrlib.open(path, "x") as f:
        f.write(_values())
        f.protected = True
    with kvrlib.open(path, "r+") as f:
        with pytest.raises(kvrlib.FileProtected):
            del f[1]
        assert len(f) == 1
    with kvrlib.open(path) as f:
        with pytest.raises(Exception, match="reading only"):
            f.delete(1)


def test_a_record_of_another_file_is_not_deleted_by_its_number(tmp_path):
    with kvrlib.open(tmp_path / "a.afu", "x") as a, \
            kvrlib.open(tmp_path / "b.afu", "x") as b:
        for f in (a, b):
            f.write(_values())
        with pytest.raises(ValueError, match="record 1 belongs to .*a.afu, "
                                             "not to .*b.afu"):
            b.delete(a[1])
        assert len(a) == len(b) == 1


def test_a_version_given_is_kept_and_never_taken_twice(path):
    with kvrlib.open(path, "x") as f:
        five = f.write(_values(), response="17Y+", reference="1Z+", version=5)
        with pytest.raises(kvrlib.RecordExists, match="17Y\\+ 1Z\\+ version 5 "
                           "exists already \\(record 1\\)"):
            f.write(_values(), response="17Y+", reference="1Z+", version=5)
        with pytest.raises(kvrlib.RecordExists):
            f.write(_values(), response="17Y+", reference="1Z+",
                    header={"version": 5})
        one = f.write(_values(), response="17Y+", reference="1Z+", version=1)
        # None asks the directory for the next version.
        after = f.write(_values(), response="17Y+", reference="1Z+")
        assert (five.version, one.version, after.version) == (5, 1, 6)
        assert len(f) == 3


def test_replace_rewrites_the_record_of_that_key_and_version(path):
    with kvrlib.open(path, "x") as f:
        f.write(_values(fill=1), response="17Y+", reference="1Z+", version=2)
        other = f.write(_values(fill=9), response="17Y+", reference="1Z+",
                        version=3)
        new = f.write(_values(1000, fill=2), response="17y+", reference="1z+",
                      version=2, replace=True)
        assert (new.number, new.version) == (1, 2)
        # Without a version, replace rewrites the highest one.
        top = f.write(_values(fill=3), response="17Y+", reference="1Z+",
                      replace=True)
        assert (top.number, top.version) == (other.number, 3)
        # Nothing to replace: written as a new record.
        fresh = f.write(_values(fill=4), response="18Y+", reference="1Z+",
                        version=7, replace=True)
        assert fresh.version == 7
    with kvrlib.open(path) as f:
        assert [(r.number, r.version, float(r.values()[0]), r.n_values)
                for r in f] == [(1, 2, 2.0, 1000), (2, 3, 3.0, 300),
                                (3, 7, 4.0, 300)]


def test_a_replacement_the_file_refuses_keeps_the_old_record(path):
    with kvrlib.open(path, "x") as f:
        f.write(_values(fill=1), response="17Y+", reference="1Z+", version=2)
        with pytest.raises(kvrlib.BadHeaderField):
            f.write(_values(), response="17Y+", reference="1Z+", version=2,
                    replace=True, step=0.0)
        f.write(_values(), number=5)
        with pytest.raises(kvrlib.RecordExists):
            f.write(_values(), response="17Y+", reference="1Z+", version=2,
                    replace=True, number=5)
        f.protected = True
    with kvrlib.open(path, "r+") as f:
        with pytest.raises(kvrlib.FileProtected):
            f.write(_values(), response="17Y+", reference="1Z+", version=2,
                    replace=True)
        assert float(f["17Y+", "1Z+", 2].values()[0]) == 1.0


def test_a_record_object_of_a_deleted_record_reads_nothing_else(path):
    with kvrlib.open(path, "x") as f:
        old = f.write(_values(fill=1), response="1X+", reference="1Z+")
        kept = f.write(_values(fill=2), response="2X+", reference="1Z+")
        f.delete(old)
        f.write(_values(fill=3), response="3X+", reference="1Z+")  # its blocks
        with pytest.raises(kvrlib.RecordNotFound, match="record 1 was deleted"):
            old.values()
        with pytest.raises(kvrlib.RecordNotFound):
            f.values_of([old])
        assert float(kept.values()[0]) == 2.0
        # A record rewritten in place under its number stays readable.
        again = f.write(_values(fill=4), response="2X+", reference="1Z+",
                        version=kept.version, replace=True)
        assert (again.number, again.first_block) == (kept.number,
                                                     kept.first_block)
        assert float(kept.values()[0]) == 4.0
