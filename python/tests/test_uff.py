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
        assert [r.coordinate for r in records] == ["5Z+", "6Z+"]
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
            assert r.coordinate == "12RY-" and r.coordinate2 == "1X+"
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
