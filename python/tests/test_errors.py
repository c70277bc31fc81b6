"""Statuses become exceptions with the status and a plain sentence."""

import os
import warnings
import re
import threading

import numpy as np
import pytest

import kvrlib
from kvrlib import errors


@pytest.mark.parametrize("status, routine, cls, builtin", [
    (-6, "kvrloc", kvrlib.RecordNotFound, KeyError),
    (-7, "kvrfuw", kvrlib.RecordExists, None),
    (-22, "kvrfuw", kvrlib.FileProtected, PermissionError),
    (-10066, "aptfui", kvrlib.BadHeaderField, ValueError),
    (-29, "kvrfuw", kvrlib.HeaderMismatch, None),
    (7, "kvropo", kvrlib.FileNotFound, FileNotFoundError),
    (7, "kvrfuv", kvrlib.TransferError, OSError),
    (14, "kvropn", kvrlib.FileExists, FileExistsError),
    (26, "kvrfuw", kvrlib.StampChanged, None),
    (40, "kvropo", kvrlib.TooManyFiles, OSError),    # as EMFILE
    (-1000, "kvropo", kvrlib.VersionError, None),
    (-13, "kvropn", kvrlib.ImageError, None),
    (-99, "kvrdir", kvrlib.KvrError, None),
])
def test_every_status_has_a_class_and_a_sentence(status, routine, cls, builtin):
    e = errors.error(status, routine, "the file")
    assert type(e) is cls and isinstance(e, kvrlib.KvrError)
    if builtin is not None:
        assert isinstance(e, builtin)
    assert (e.status, e.routine) == (status, routine)
    text = str(e)
    assert text.startswith("the file: ")
    assert text.endswith("(%s, status %d)" % (routine, status))
    assert len(text) > len("the file: (%s, status %d)" % (routine, status)) + 10
    errors.check(0, routine)
    with pytest.raises(cls):
        errors.check(status, routine)


def test_the_field_of_a_bad_header_field():
    assert errors.error(-10066, "aptfui").field == 66
    assert "field 66" in str(errors.error(-10066, "aptfui"))


def test_calls_from_several_threads_do_not_overlap(path):
    data = [np.arange(i, i + 700, dtype=np.float32) for i in range(8)]
    with kvrlib.open(path, "create") as f:
        for d in data:
            f.write(d)
        failures = []

        def reader(k):
            rec = f[k + 1]
            for _ in range(200):
                if not np.array_equal(rec.values(3, 650), data[k][3:650]):
                    failures.append(k)

        threads = [threading.Thread(target=reader, args=(k,)) for k in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        assert failures == []


def _published(enum_name):
    """The enumerators of enum_name in include/kvrlib.h: name -> value."""
    header = os.path.join(os.path.dirname(__file__), "..", "..", "include",
                          "kvrlib.h")
    with open(header) as f:
        text = re.sub(r"/\*.*?\*/", " ", f.read(), flags=re.S)
    body = re.search(r"enum %s\s*\{([^}]*)\}" % enum_name, text).group(1)
    return {m.group(1): int(m.group(2))
            for m in re.finditer(r"([A-Z][A-Z0-9_]*)\s*=\s*(-?\d+)", body)}


@pytest.mark.parametrize("enum_name, prefix, names, table", [
    ("kvr_status", "KVR_", errors.Status, errors._STATUS),
    ("kvr_service_status", "KVR_RF_", errors.ServiceStatus, errors._SERVICE),
])
def test_every_published_status_has_a_name_and_a_class(enum_name, prefix,
                                                       names, table):
    published = _published(enum_name)
    assert len(published) > 10
    ours = {prefix + s.name: s.value for s in names}
    assert ours == published
    unexpected = errors.sentence_of(123456)
    for s in names:
        if s.value == 0:
            continue
        assert issubclass(table[s], errors.KvrError), s.name
        routine = "rdblk" if table is errors._SERVICE else "kvrfuh"
        assert errors.sentence_of(s.value, routine) != unexpected, s.name


def test_sentences_are_the_librarys():
    from kvrlib import _calls
    lib = _calls.library()
    for status in (errors.Status.TRANSFER_FAILED, errors.Status.NO_RECORD,
                   errors.FIELD_STATUS_BASE - 66):
        expected = lib.kvrh_strerror(int(status)).decode()
        assert expected in str(errors.error(status, "kvrfuh"))
    opened = errors.error(errors.ServiceStatus.NO_SUCH_FILE
                          + errors.OPEN_STATUS_OFFSET, "kvropo", "run.afu")
    assert isinstance(opened, kvrlib.FileNotFound)
    assert str(opened).startswith("run.afu: %s (kvropo"
                                  % lib.kvrh_status_sentence(1, 2).decode())


@pytest.mark.parametrize("count, header, field, words", [
    (0, {}, 66, "number of values must be at least 1"),
    (4, {"data_type": 3}, 60, "the data type must be 2 \\(real\\), 5 "
                              "\\(complex\\) or 7"),
    (4, {"spacing": 4}, 65, "the spacing code must be 0, 1 or 2"),
    (4, {"function_code": 40}, 51, "the function kind must be a code from 0 to 36"),
    (4, {702: 9}, 702, "the abscissa characteristic: its variant must be 0 "
                       "to 3"),
    (4, {751: 4}, 751, "the ordinate characteristic: its quantity code must "
                       "be"),
])
def test_a_field_rule_broken_is_named(path, count, header, field, words):
    with kvrlib.open(path, "x") as f:
        with pytest.raises(kvrlib.BadHeaderField, match=words) as e:
            f.write(np.ones(count, np.float32), header=header)
        assert e.value.field == field
        assert len(f) == 0


def test_a_record_text_the_file_cannot_hold_names_its_field(path):
    with kvrlib.open(path, "x") as f:
        with pytest.raises(kvrlib.TextError, match="text field 2045 holds at "
                                                   "most 8 characters") as e:
            f.write(np.ones(4, np.float32), texts={2045: "123456789"})
        assert e.value.field == 2045
        with pytest.raises(kvrlib.TextError, match="Latin-1"):
            f.write(np.ones(4, np.float32), texts={"text_1": "Σ"})
        assert len(f) == 0


@pytest.mark.parametrize("given, words", [
    (dict(texts={1: "a"}), "field 1 is not a text field; texts= takes the "
                           "text fields 2001"),
    (dict(header={9999: 1}), "header field 9999: there is no such field, or "
                             "it cannot be set"),
    (dict(header={1: 5, 2: 1}), "header field 1: there is no such field"),
])
def test_a_field_that_does_not_exist_is_named_as_such(path, given, words):
    with kvrlib.open(path, "x") as f:
        with pytest.raises(ValueError, match=words):
            f.write(np.ones(4, np.float32), **given)
        assert len(f) == 0


@pytest.mark.parametrize("size", [0, 1, 511])
def test_a_file_shorter_than_one_block_is_no_kvr_file(tmp_path, size, lib):
    short = tmp_path / "short.afu"
    short.write_bytes(b"\0" * size)
    for mode in ("r", "r+", "a"):
        with pytest.raises(kvrlib.NotKvrFile, match="not a KVR file: it is "
                           "shorter than one block") as e:
            kvrlib.open(str(short), mode)
        assert isinstance(e.value, OSError)     # as h5py's files that are none
    assert short.stat().st_size == size


def test_a_directory_is_no_kvr_file_and_is_left_alone(tmp_path):
    for mode in ("r", "r+", "a", "w", "x"):
        with pytest.raises(IsADirectoryError, match="it is a directory"):
            kvrlib.open(tmp_path, mode)
    assert tmp_path.is_dir()


@pytest.mark.parametrize("keep, where", [
    (1636, "ends at byte 1636, inside block 4, but its header counts"),
    (700, "ends at byte 700, inside block 2, but its header counts"),
])
def test_a_truncated_file_says_so_and_where(path, keep, where):
    with kvrlib.open(path, "x") as f:
        for _ in range(30):
            f.write(np.ones(1000, np.float32))
    with open(path, "r+b") as raw:
        raw.truncate(keep)
    for mode in ("r", "r+"):
        with pytest.raises(kvrlib.TruncatedFile, match=where) as e:
            kvrlib.open(path, mode)
        assert isinstance(e.value, kvrlib.DamagedFile) and isinstance(e.value, OSError)


def test_a_file_cut_after_its_directory_reads_what_it_still_holds(path):
    with kvrlib.open(path, "x") as f:
        for i in range(20):
            f.write(np.full(1000, i, np.float32))
        last = f[20]
    with open(path, "r+b") as raw:
        raw.truncate(512 * (last.first_block + 3))
    with pytest.raises(kvrlib.TruncatedFile):
        kvrlib.open(path, "r+")       # no writing on top of a cut file
    with pytest.warns(kvrlib.TruncatedFileWarning,
                      match="truncated.*: 1 of its records cannot be read; "
                            "kvrlib.salvage copies the 19 it still holds"):
        f = kvrlib.open(path)
    with f:
        assert f[19].values()[0] == 18
        # Record 20 is cut: it is not listed, and its values say where the
        # file ends.
        assert len(f) == 19
        assert [r.number for r in f] == list(range(1, 20))
        assert [v[0] for v in f.iter_values()] == list(range(19))
        with pytest.raises(kvrlib.TruncatedFile, match="record 20 lies in "
                           "blocks %d to" % last.first_block):
            f[20].values()


def test_a_file_cut_inside_a_record_serves_the_records_before_the_cut(path):
    # Four directory blocks of 15 entries, each before the records it lists;
    # the cut falls inside record 31, so that the blocks of records 32 to 60
    # and two directory blocks lie past it.
    with kvrlib.open(path, "x") as f:
        for i in range(60):
            f.write(np.full(300, i, np.float32), response="%dX+" % (i + 1),
                    reference="1Z+")
        cut_in = f[31]
    os.truncate(path, 512 * (cut_in.first_block + 1) + 100)
    with warnings.catch_warnings(record=True) as said:
        warnings.simplefilter("always")
        f = kvrlib.open(path)
        with f:
            assert len(f) == 30
            assert [r.number for r in f.records()] == list(range(1, 31))
            assert f[10].values()[0] == 9
            assert f["10X+", "1Z+"].number == 10
            assert ("10x+", "1Z+") in f
            assert 30 in f
            for number in (31, 32, 45, 46, 60):
                with pytest.raises(kvrlib.TruncatedFile):
                    f[number].values()
            frame_rows = [r.number for r in f.records(response="5X+")]
            assert frame_rows == [5]
    truncated = [w for w in said if issubclass(w.category,
                                               kvrlib.TruncatedFileWarning)]
    assert len(truncated) == 1, [str(w.message) for w in said]
    assert issubclass(kvrlib.TruncatedFileWarning, UserWarning)
    assert ("30 of its records cannot be read; kvrlib.salvage copies the 30 "
            "it still holds into a sound file") in str(truncated[0].message)
    with pytest.raises(kvrlib.TruncatedFile):
        kvrlib.open(path, "r+")         # no writing on top of a cut file


@pytest.mark.parametrize("count", [-1, -2**31])
def test_a_negative_record_count_in_the_header_is_damage(path, count):
    with kvrlib.open(path, "x") as f:
        f.write(np.ones(8, np.float32))
    with open(path, "r+b") as raw:
        raw.seek(4 * 125)               # word 126: records in use
        raw.write(np.array([count], np.int32).tobytes())
    with kvrlib.open(path) as f:
        for use in (len, list):
            with pytest.raises(kvrlib.DamagedFile, match="counts %d records"
                                                         % count):
                use(f)


@pytest.mark.parametrize("name, words", [
    ("x" * 300, "file name too long"),
    ("a.afu/inner.afu", "not a directory"),
    ("no/folder.afu", r"there is no folder \S*/no \("),
])
def test_a_name_the_system_refuses_says_why(tmp_path, name, words):
    (tmp_path / "a.afu").write_bytes(b"")
    with pytest.raises(OSError, match=words):
        kvrlib.open(tmp_path / name, "x")
    with kvrlib.open(tmp_path / "sound.afu", "x") as f:
        f.write(np.ones(4, np.float32))
    with pytest.raises(OSError, match=words):
        kvrlib.salvage(tmp_path / "sound.afu", tmp_path / name)


def test_the_format_constants_are_the_public_headers():
    header = os.path.join(os.path.dirname(__file__), "..", "..", "include",
                          "kvrh.h")
    with open(header) as f:
        published = {m.group(1): int(m.group(2)) for m in re.finditer(
            r"^#define KVRH_([A-Z0-9_]+) (-?\d+)", f.read(), flags=re.M)}
    from kvrlib import _format
    ours = {k: v for k, v in vars(_format).items() if k.isupper()}
    assert len(ours) > 20
    assert {k: published.get(k) for k in ours} == ours
    from kvrlib import _calls
    for data_type in range(10):
        for spacing in range(4):
            assert _calls.words_per_value(data_type, spacing) == \
                _calls.ifmsiz(data_type, spacing, 1)
