"""kvrlib.uff: the converter's import and export as the package offers
them, on small UFF files the tests write and on the third-party samples
beside the repository (skipped where they are absent)."""

import os
import pathlib

import numpy as np
import pytest

import kvrlib
import kvrlib.uff

SAMPLES = pathlib.Path(os.environ.get(
    "KVR_UFF_SAMPLES",
    pathlib.Path(__file__).resolve().parents[2] / ".." / "shared" / "uff-samples"))


def data_set(values, node=5, direction=3, kind=2):
    """An ASCII data set 58 of real single values, evenly spaced."""
    lines = ["    -1", "    58", "made by a test", "NONE",
             "01-Jan-20 10:00:00", "NONE", "NONE",
             "%5d%10d%5d%10d %-10s%10d%4d %-10s%10d%4d"
             % (1, 0, 1, 0, "probe", node, direction, "NONE", 0, 0),
             "%10d%10d%10d%13.5E%13.5E%13.5E" % (kind, len(values), 1, 0.0, 0.5, 0.0),
             "        17    0    0    0 time                 s",
             "        12    0    0    0 accel                g",
             "         0    0    0    0 NONE                 NONE",
             "         0    0    0    0 NONE                 NONE"]
    for i in range(0, len(values), 6):
        lines.append("".join("%13.5E" % v for v in values[i:i + 6]))
    lines.append("    -1")
    return "\n".join(lines) + "\n"


def test_import_reports_and_stores_each_data_set(tmp_path):
    uff = tmp_path / "in.uff"
    uff.write_text(data_set([1.0, 2.5, -3.0]) + data_set([4.0], direction=9)
                   + data_set([7.0, 8.0], node=6))
    done = kvrlib.uff.import_file(str(uff), str(tmp_path / "out.afu"))
    assert (done.converted, done.refused, done.skipped) == (2, 1, 0)
    assert len(done.refusals) == 1 and "direction 9" in done.refusals[0]
    assert "data set 58 no. 2" in done.refusals[0]
    with kvrlib.open(str(tmp_path / "out.afu")) as f:
        records = list(f.records())
        assert [r.response for r in records] == ["5Z+", "6Z+"]
        np.testing.assert_array_equal(records[0].values(), [1.0, 2.5, -3.0])
        assert records[0].texts[2001] == "made by a test"


def test_export_then_import_gives_back_the_values_bit_for_bit(tmp_path):
    kvr = str(tmp_path / "a.afu")
    values = np.frombuffer((np.arange(500, dtype=np.uint32) * 8191
                            + 0x3f800001).astype(np.uint32).tobytes(), np.float32)
    with kvrlib.open(kvr, "create") as f:
        f.write(values, node=12, direction="RY-", node2=1, direction2="X+")
    for binary in (False, True):
        uff = str(tmp_path / "a.uff")
        out = kvrlib.uff.export_file(kvr, uff, binary=binary)
        assert out.converted == 1 and out.rounded == 0
        back = str(tmp_path / ("b%d.afu" % binary))
        done = kvrlib.uff.import_file(uff, back)
        assert done.converted == 1 and done.rounded == 0
        with kvrlib.open(back) as f:
            (r,) = list(f.records())
            assert r.response == "12RY-" and r.reference == "1X+"
            assert r.values().tobytes() == values.tobytes()
    single = kvrlib.uff.export_file(kvr, str(tmp_path / "s.uff"), single=True)
    assert single.rounded > 0 and 0 < single.largest_change < 1e-5


def test_failures_raise_built_in_kinds(tmp_path):
    with pytest.raises(FileNotFoundError):
        kvrlib.uff.import_file(str(tmp_path / "none.uff"), str(tmp_path / "x.afu"))
    with pytest.raises(FileNotFoundError):
        kvrlib.uff.export_file(str(tmp_path / "none.afu"), str(tmp_path / "x.uff"))
    kvr = str(tmp_path / "a.afu")
    with kvrlib.open(kvr, "create") as f:
        f.write(np.ones(4, np.float32), node=1, direction="X+", node2=1,
                direction2="X+")
    with pytest.raises(OSError):
        kvrlib.uff.export_file(kvr, str(tmp_path / "no" / "dir" / "x.uff"))
    with pytest.raises(ValueError):
        kvrlib.uff.export_file(kvr, str(tmp_path / "x.uff"), records=(3, 1))
    # The KVR file refused by the library: an OSError with its status.
    uff = str(tmp_path / "a.uff")
    kvrlib.uff.export_file(kvr, uff)
    with kvrlib.open(kvr, "r+"):
        with pytest.raises(OSError) as held:
            kvrlib.uff.import_file(uff, kvr)
    assert held.value.status == 18 and "holds it for writing" in str(held.value)
    text = tmp_path / "notes.txt"
    text.write_text("no KVR file\n")
    with pytest.raises(OSError):
        kvrlib.uff.export_file(str(text), str(tmp_path / "y.uff"))


def test_a_file_that_is_no_uff_file_says_so(tmp_path):
    """A KVR file or a text named by mistake converts nothing; the result
    must not read like an import that found nothing to do."""
    kvr = str(tmp_path / "a.afu")
    with kvrlib.open(kvr, "w") as f:
        f.write(np.ones(4, np.float32), node=1, direction="X+")
    text = tmp_path / "notes.txt"
    text.write_text("measured on Tuesday\n")
    for wrong in (kvr, str(text)):
        done = kvrlib.uff.import_file(wrong, str(tmp_path / "out.afu"))
        assert done.converted == 0 and done.damaged
        assert "holds no UFF data set" in done.message
        assert "holds no UFF data set" in repr(done)


@pytest.mark.skipif(not (SAMPLES / "Sample_UFF58b_bin.uff").exists(),
                    reason="no UFF samples beside the repository")
def test_samples(tmp_path):
    names = ["non_ascii_header.uff", "binary8byte.uff", "Sample_UFF58b_bin.uff"]
    done = kvrlib.uff.import_file([str(SAMPLES / n) for n in names],
                                  str(tmp_path / "s.afu"))
    assert (done.converted, done.refused) == (3, 0)
    with kvrlib.open(str(tmp_path / "s.afu")) as f:
        r = list(f.records())
        assert len(r[2].values()) == 79292
        assert r[2].values()[0] == np.float32(-0.01475526)


def test_units_a_file_states_win_and_known_quantities_export_named(tmp_path):
    """A record keeps the unit its UFF file gave its values ("g"); one
    written with quantity codes alone shows and exports their SI names."""
    uff = tmp_path / "g.uff"
    uff.write_text(data_set([1.0, 2.0]))
    kvr = str(tmp_path / "g.afu")
    kvrlib.uff.import_file(str(uff), kvr)
    with kvrlib.open(kvr, "a") as f:
        (r,) = list(f.records())
        assert tuple(r.x_quantity) == ("time", "s")
        assert tuple(r.y_quantity) == ("acceleration", "g")
        f.write(np.ones(4, np.complex64), node=3, direction="Z+",
                x_quantity="frequency",
                y_quantity=("acceleration", "excitation force"))
        assert tuple(f[2].y_quantity) == ("acceleration / excitation force",
                                          "m/s²/N")
    out = str(tmp_path / "named.uff")
    kvrlib.uff.export_file(kvr, out)
    lines = pathlib.Path(out).read_text(encoding="utf-8").splitlines()
    first = lines.index("    58")
    second = lines.index("    58", first + 1) + 1
    axes = [(l[26:46].strip(), l[47:].strip()) for l in lines[second + 7:second + 10]]
    assert axes == [("frequency", "Hz"), ("acceleration", "m/s²"), ("NONE", "N")]


HEADER_151 = ("    -1\n   151\nbracket\nmodal test\nTest system 7\n"
              "23-Mar-17 19:02:23           1         2         0\n"
              "24-Mar-17 08:00:00\nExporter 2\n25-Mar-17 09:30:00\n    -1\n")
UNITS_MM = ("    -1\n   164\n         5MM (mm, mN)                 2\n"
            "  1.00000000000000000D+03  1.00000000000000000D+03  1.00000000000000000D+00\n"
            "  0.00000000000000000D+00\n    -1\n")
NODES_15 = "    -1\n    15\n         1         0         0         0  0.0 0.0 0.0\n    -1\n"


def miscounted_complex_double(values):
    """A 58b of complex double values whose byte count is values x 8, as a
    common writer gives it (they take x 16)."""
    head = [b"    -1", b"%6d%c%6d%6d%12d%12d%6d%6d%12d%12d"
            % (58, ord("b"), 1, 2, 11, len(values) * 8, 0, 0, 0, 0),
            b"FRF", b"NONE", b"NONE", b"NONE", b"NONE",
            b"    4         1    1         0 NONE               3   3 NONE               1   3",
            b"         6%10d         1  0.00000E+00  5.00000E-01  0.00000E+00" % len(values),
            b"        18    0    0    0 NONE                 Hz",
            b"        12    0    0    0 NONE                 mm/s^2",
            b"        13    0    0    0 NONE                 mN",
            b"         0    0    0    0 NONE                 NONE"]
    data = np.asarray(values, dtype="<c16").tobytes()
    return b"\n".join(head) + b"\n" + data + b"    -1\n"


def test_read_sets_gives_the_dicts_of_each_data_set_in_file_order(tmp_path):
    path = tmp_path / "all.uff"
    values = [1 + 2j, -3.5 + 0.25j, 1e-3 - 1e3j]
    path.write_bytes(HEADER_151.encode() + UNITS_MM.encode() + NODES_15.encode()
                     + data_set([1.0, 2.5, -3.0]).encode()
                     + miscounted_complex_double(values))
    sets = kvrlib.uff.read_sets(str(path))
    assert [d["type"] for d in sets] == [151, 164, 15, 58, 58]
    assert sets[0]["model_name"] == "bracket" and sets[0]["version_db2"] == 2
    assert sets[0]["time_db_created"] == "19:02:23"
    assert (sets[1]["units_code"], sets[1]["length"], sets[1]["force"]) == (5, 1000.0, 1000.0)
    assert sets[2]["raw"] == NODES_15.encode()
    ascii_set, binary_set = sets[3], sets[4]
    np.testing.assert_array_equal(ascii_set["data"], [1.0, 2.5, -3.0])
    np.testing.assert_array_equal(ascii_set["x"], [0.0, 0.5, 1.0])
    assert ascii_set["rsp_node"] == 5 and ascii_set["rsp_dir"] == 3
    assert ascii_set["ordinate_axis_units_lab"] == "g"
    assert binary_set["binary"] == 1 and binary_set["data"].dtype == np.complex128
    np.testing.assert_array_equal(binary_set["data"], values)
    assert [d["type"] for d in kvrlib.uff.read_sets(str(path), types=[58])] == [58, 58]
    # Written and read again: the same dicts, in ASCII and in 58b.
    for binary in (False, True):
        copy = tmp_path / ("copy%d.uff" % binary)
        kvrlib.uff.write_sets(str(copy), sets, binary=binary)
        again = kvrlib.uff.read_sets(str(copy))
        assert [d["type"] for d in again] == [151, 164, 15, 58, 58]
        assert again[2]["raw"] == sets[2]["raw"]
        for a, b in zip(sets, again):
            for key in a:
                if key in ("x", "data"):
                    np.testing.assert_allclose(b[key], a[key], rtol=1e-12)
                elif key != "binary":
                    assert b[key] == a[key], key


def test_pyuff_shaped_files_and_records(tmp_path):
    path = str(tmp_path / "p.uff")
    uff = kvrlib.uff.UFF(path)
    sets = kvrlib.uff.read_sets(_write(tmp_path / "in.uff", data_set([4.0, 5.0])))
    uff.write_sets(sets, mode="overwrite")
    uff.write_sets(sets[0], mode="add")
    assert list(uff.get_set_types()) == [58, 58]
    assert uff.read_sets(1)["num_pts"] == 2
    with pytest.raises(ValueError):
        uff.write_sets(sets, mode="append")
    with kvrlib.open(str(tmp_path / "r.afu"), "w") as f:
        (r,) = kvrlib.uff.to_records(sets, f)
        assert r.response == "5Z+" and tuple(r.y_quantity) == ("acceleration", "g")
        (back,) = kvrlib.uff.from_records([r])
    np.testing.assert_array_equal(back["data"], [4.0, 5.0])
    assert (back["rsp_node"], back["rsp_dir"], back["ordinate_axis_units_lab"]) == (5, 3, "g")
    damaged = data_set([1.0, 2.0]).replace(" 2.00000E+00", " 2.0000#E+00")
    with pytest.raises(ValueError, match="data set 58 at byte offset 0"):
        kvrlib.uff.read_sets(_write(tmp_path / "bad.uff", damaged))


def _write(path, text):
    path.write_text(text)
    return str(path)


def test_import_maps_the_header_and_converts_the_files_units(tmp_path):
    ordinate = "        12    0    0    0 accel                g"
    in_mm = data_set([9810.0]).replace(ordinate, "        12    1    0    0 accel                mm/s^2")
    uff = _write(tmp_path / "mm.uff", HEADER_151 + UNITS_MM + in_mm)
    kvr = str(tmp_path / "mm.afu")
    done = kvrlib.uff.import_file(uff, kvr)
    assert done.converted == 1
    assert any("converted from MM (mm, mN) to SI: 1 data set" in n for n in done.notes)
    with kvrlib.open(kvr) as f:
        assert (f.title, f.text, f.short_text_1, f.short_text_2) == (
            "bracket", "modal test", "Test system 7", "23-Mar-17 19:02:23")
        assert f[1].values()[0] == np.float32(9.81)
        assert tuple(f[1].y_quantity) == ("acceleration", "m/s²")
    kept = str(tmp_path / "kept.afu")
    kvrlib.uff.import_file(uff, kept, keep_units=True)
    with kvrlib.open(kept) as f:
        assert f[1].values()[0] == np.float32(9810.0)
        assert "units: MM" in f.text
    refused = kvrlib.uff.import_file(_write(tmp_path / "si.uff", data_set([1.0])), kept)
    assert refused.refused == 1 and "MM (mm, mN)" in refused.message


def test_read_sets_of_every_cut_of_a_file_gives_sets_or_a_value_error(tmp_path):
    """A damaged file raises UffFormatError (a ValueError) or gives the data
    sets before the damage; it never fails in another way."""
    whole = (HEADER_151 + UNITS_MM + NODES_15 + data_set([1.0, 2.0, 3.0])).encode() \
        + miscounted_complex_double([1 + 1j, 2 - 2j])
    path = tmp_path / "cut.uff"
    for n in range(0, len(whole), 3):
        path.write_bytes(whole[:n])
        try:
            sets = kvrlib.uff.read_sets(str(path))
        except kvrlib.uff.UffFormatError:
            continue
        assert len(sets) <= 5


def test_others_are_kept_and_written_back_around_the_functions(tmp_path):
    uff = _write(tmp_path / "in.uff", NODES_15 + data_set([1.0, 2.0]))
    keep, kvr = str(tmp_path / "keep.uff"), str(tmp_path / "k.afu")
    kvrlib.uff.import_file(uff, kvr, others=keep)
    assert pathlib.Path(keep).read_text() == NODES_15
    out = str(tmp_path / "out.uff")
    kvrlib.uff.export_file(kvr, out, with_file=keep)
    assert [d["type"] for d in kvrlib.uff.read_sets(out)] == [151, 164, 15, 58]
