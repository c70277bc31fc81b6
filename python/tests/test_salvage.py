"""kvrlib.salvage on files cut short and with a destroyed directory block."""
import numpy as np
import pytest

import kvrlib


def _make(path, n):
    with kvrlib.open(path, "create") as f:
        for i in range(1, n + 1):
            f.write(np.arange(300, dtype=np.float32) + i, node=i,
                    direction="X+")
    with kvrlib.open(path) as f:
        return {r.number: (r.first_block, r.blocks, r.values().copy())
                for r in f.records()}


def test_a_cut_file_gives_back_every_record_before_the_cut(tmp_path):
    src = tmp_path / "a.afu"
    want = _make(src, 20)
    data = src.read_bytes()
    cut_block = 60
    (tmp_path / "cut.afu").write_bytes(data[:cut_block * 512 + 100])
    report = kvrlib.salvage(tmp_path / "cut.afu", tmp_path / "out.afu")
    assert report.truncated and report.file_blocks == cut_block
    kept = {n for n, (first, blocks, _) in want.items()
            if first + blocks - 1 <= cut_block}
    assert report.recovered == len(kept)
    # Records whose entries lay past the cut are not even found.
    assert {x.number for x in report.left_out} <= set(want) - kept
    assert all("past the end" in x.reason for x in report.left_out)
    with kvrlib.open(tmp_path / "out.afu") as f:
        assert {r.number for r in f.records()} == kept
        for r in f.records():
            assert np.array_equal(r.values(), want[r.number][2])


def test_a_destroyed_directory_block_loses_nothing(tmp_path):
    src = tmp_path / "a.afu"
    want = _make(src, 40)
    data = bytearray(src.read_bytes())
    second = int.from_bytes(data[2 * 512 + 127 * 4:2 * 512 + 128 * 4],
                            "little" if np.little_endian else "big")
    data[(second - 1) * 512:second * 512] = b"\xff" * 512
    (tmp_path / "dir.afu").write_bytes(bytes(data))
    report = kvrlib.salvage(tmp_path / "dir.afu", tmp_path / "out.afu")
    assert not report.directory_sound
    assert report.recovered == len(want) and report.left_out == []
    with kvrlib.open(tmp_path / "out.afu") as f:
        assert len(f) == len(want)


def test_refusals(tmp_path):
    with pytest.raises(FileNotFoundError):
        kvrlib.salvage(tmp_path / "none.afu", tmp_path / "out.afu")
    src = tmp_path / "a.afu"
    _make(src, 1)
    with pytest.raises(FileExistsError):
        kvrlib.salvage(src, src)
