"""Opening, creating and closing files; the units the package chooses; the
file-level attributes; and the errors of opening."""

import io
import os
import sys

import numpy as np
import pytest

import kvrlib


def test_create_then_open_in_each_mode(path):
    with kvrlib.open(path, "create") as f:
        assert f.mode == "x" and not f.closed
        f.write(np.zeros(4, np.float32))
    with kvrlib.open(path, "r+") as f:
        f.write(np.ones(4, np.float32))
    with kvrlib.open(path) as f:
        assert len(f) == 2
        with pytest.raises(io.UnsupportedOperation):
            f.write(np.ones(4, np.float32))
        with pytest.raises(io.UnsupportedOperation):
            f.title = "no"
        with pytest.raises(io.UnsupportedOperation):
            f[1].write_values(np.ones(1, np.float32))
    assert f.closed
    with pytest.raises(ValueError, match="closed"):
        len(f)
    f.close()       # a second close does nothing


def test_units_are_chosen_by_the_package_and_released_on_close(tmp_path, lib):
    files = [kvrlib.open(str(tmp_path / ("%d.afu" % i)), "create")
             for i in range(5)]
    units = [f.unit for f in files]
    assert len(set(units)) == 5 and set(units) <= lib.units_in_use()
    files[2].close()
    assert units[2] not in lib.units_in_use()
    again = kvrlib.open(str(tmp_path / "2.afu"))
    assert again.unit == units[2]
    for f in files + [again]:
        f.close()
    assert not set(units) & lib.units_in_use()


def test_the_hundred_and_first_file_finds_no_unit(path, lib):
    kvrlib.open(path, "create").close()
    files = []
    try:
        while len(lib.units_in_use()) < 100:
            files.append(kvrlib.open(path))
        with pytest.raises(kvrlib.TooManyFiles) as e:
            kvrlib.open(path)
        assert e.value.status == 40
        assert len(lib.units_in_use()) == 100
    finally:
        for f in files:
            f.close()
    assert not lib.units_in_use()


def test_a_file_left_open_is_closed_with_a_warning(path, lib):
    f = kvrlib.open(path, "create")
    unit = f.unit
    with pytest.warns(ResourceWarning):
        del f
    assert unit not in lib.units_in_use()


def test_info_and_attributes(path, tmp_path):
    with kvrlib.open(path, "create") as f:
        f.title = "A title of a test file"
        f.text = " ".join(["ninechars"] * 13)
        f.short_text_1 = "short one"
        f.short_text_2 = "short two"
        for _ in range(3):
            f.write(np.zeros(200, np.float32), header={"measurement_number": 4,
                                                       "set_number": 2})
    with kvrlib.open(path) as f:
        info = f.info
        assert info.file_type == 1 and info.byte_order == sys.byteorder
        assert info.version == (4, 0, 7)
        assert info.title == f.title == "A title of a test file"
        # Lines of at most 60 characters broken at blanks, read back joined.
        assert info.text == f.text == " ".join(["ninechars"] * 13)
        assert (info.short_text_1, info.short_text_2) == ("short one", "short two")
        assert len(info.created) == 20 and len(info.changed) == 20
        assert not info.protected and not f.protected
        assert info.records == 3 and info.directory_blocks == 1
        assert info.last_block == 3 + 3 * 4
        assert info.next_set == 2
    kvrlib.open(tmp_path / "fresh.afu", "x").close()
    with kvrlib.open(tmp_path / "fresh.afu") as fresh:
        # A new file's last change holds NULs between date and time.
        assert fresh.info.changed[9:12] == fresh.info.created[9:12] == "   "


@pytest.mark.parametrize("attribute, text, words", [
    ("title", "x" * 81, "the title holds at most 80 characters, not 81"),
    ("short_text_1", "y" * 21, "holds at most 20 characters, not 21"),
    ("title", "Prüfstand €", "'€' at position 11 cannot be stored: the file "
                             "holds Latin-1 characters only"),
    ("short_text_2", "a\0b", "must not contain NUL"),
])
def test_a_text_the_file_cannot_hold_names_its_field(path, attribute, text,
                                                     words):
    with kvrlib.open(path, "create") as f:
        f.title = "kept"
        with pytest.raises(kvrlib.TextError, match=words) as e:
            setattr(f, attribute, text)
        assert e.value.field == attribute and isinstance(e.value, ValueError)
        assert f.title == "kept"
        f.title = "Prüfstand " + "x" * 70     # Latin-1, 80 characters: kept
        assert f.title == "Prüfstand " + "x" * 70


def test_a_long_text_cut_to_the_text_block_warns(path):
    with kvrlib.open(path, "create") as f:
        with pytest.warns(kvrlib.KvrWarning, match="the text was cut"):
            f.text = "word " * 400
        f.text = "short enough"
        assert f.text == "short enough"


def test_a_protected_file_refuses_records_until_unprotected(path):
    with kvrlib.open(path, "create") as f:
        f.protected = True
    with kvrlib.open(path, "r+") as f:
        assert f.info.protected
        with pytest.raises(kvrlib.FileProtected) as e:
            f.write(np.zeros(4, np.float32))
        assert e.value.status == -22 and isinstance(e.value, PermissionError)
        f.protected = False
    with kvrlib.open(path, "r+") as f:
        f.write(np.zeros(4, np.float32))
        assert len(f) == 1


def test_other_file_types_open_but_hold_no_function_records(path):
    with kvrlib.open(path, "create", file_type=4) as f:
        assert f.info.file_type == 4
        with pytest.raises(kvrlib.WrongFileType) as e:
            f.records()
        assert e.value.status == -2
    for mode in ("r", "r+"):
        with pytest.raises(kvrlib.WrongFileType, match="the file is of type 4, "
                           "not 1: open it with file_type=4"):
            kvrlib.open(path, mode)
    with pytest.raises(kvrlib.InvalidArgument):
        kvrlib.open(path, "r", file_type=2)
    for wrong in (0, 11, "1"):
        with pytest.raises(ValueError, match="file_type is a number from 1 to "
                                             "10"):
            kvrlib.open(path, "w", file_type=wrong)
    with kvrlib.open(path, file_type=4) as f:   # left as it was
        assert f.info.file_type == 4


def test_errors_of_opening(tmp_path, lib):
    before = lib.units_in_use()
    missing = str(tmp_path / "missing.afu")
    with pytest.raises(kvrlib.FileNotFound) as e:
        kvrlib.open(missing)
    assert isinstance(e.value, FileNotFoundError) and e.value.status == 7
    assert "missing.afu" in str(e.value) and "status 7" in str(e.value)
    assert not os.path.exists(missing)

    junk = tmp_path / "junk.afu"
    junk.write_bytes(b"\x07" * 2048)
    with pytest.raises(kvrlib.NotKvrFile) as e:
        kvrlib.open(str(junk), "r+")
    assert e.value.status == -3

    existing = str(tmp_path / "existing.afu")
    kvrlib.open(existing, "create").close()
    with pytest.raises(kvrlib.FileExists):
        kvrlib.open(existing, "create")
    with pytest.raises(ValueError, match="mode must be one of"):
        kvrlib.open(existing, "rw")
    assert lib.units_in_use() == before


@pytest.mark.skipif(hasattr(os, "geteuid") and os.geteuid() == 0,
                    reason="the superuser may write any file")
def test_a_read_only_file_opens_for_reading_only(path):
    kvrlib.open(path, "create").close()
    os.chmod(path, 0o444)
    with pytest.raises(PermissionError):
        kvrlib.open(path, "r+")
    with kvrlib.open(path) as f:
        assert len(f) == 0


@pytest.mark.parametrize("mode, existing, records_after, error", [
    ("r", True, 1, None),
    ("r+", True, 2, None),
    ("a", True, 2, None),
    ("a", False, 1, None),
    ("w", True, 1, None),
    ("w", False, 1, None),
    ("x", False, 1, None),
    ("create", False, 1, None),
    ("x", True, 1, kvrlib.FileExists),
    ("create", True, 1, kvrlib.FileExists),
    ("r", False, None, kvrlib.FileNotFound),
    ("r+", False, None, kvrlib.FileNotFound),
])
def test_modes_open_create_or_replace_as_h5py_does(path, mode, existing,
                                                   records_after, error):
    if existing:
        with kvrlib.open(path, "x") as f:
            f.write(np.zeros(4, np.float32))
    if error is not None:
        with pytest.raises(error):
            kvrlib.open(path, mode)
    else:
        with kvrlib.open(path, mode) as f:
            if mode != "r":
                f.write(np.ones(4, np.float32))
    if records_after is None:
        assert not os.path.exists(path)
    else:
        with kvrlib.open(path) as f:
            assert len(f) == records_after
