"""One writer at a time, readers beside it, across processes."""
import multiprocessing
import os

import numpy as np
import pytest

import kvrlib


def _open_for_writing(path, queue):
    try:
        with kvrlib.open(path, "r+"):
            queue.put("opened")
    except kvrlib.FileLocked as e:
        queue.put("locked: %s" % e)
    except Exception as e:  # reported to the parent, which fails the test
        queue.put("error: %r" % e)


def test_a_second_writer_is_refused_and_readers_are_not(tmp_path):
    path = str(tmp_path / "w.afu")
    values = np.arange(8, dtype=np.float32)
    with kvrlib.open(path, "create") as writer:
        writer.write(values, node=1, direction="X+")
        with pytest.raises(kvrlib.FileLocked) as refused:
            kvrlib.open(path, "r+")
        assert isinstance(refused.value, OSError)
        assert "open for writing elsewhere" in str(refused.value)
        with kvrlib.open(path, "r") as reader:
            assert np.array_equal(reader[1].values(), values)
        ctx = multiprocessing.get_context("spawn")
        queue = ctx.Queue()
        child = ctx.Process(target=_open_for_writing, args=(path, queue))
        child.start()
        child.join(60)
        assert queue.get(timeout=5).startswith("locked: ")
    with kvrlib.open(path, "r+") as again:
        assert len(again) == 1


@pytest.mark.parametrize("mode", ["w", "a", "r+", "x"])
def test_no_mode_replaces_or_joins_a_file_another_writer_holds(tmp_path, mode):
    path = str(tmp_path / "held.afu")
    values = np.arange(8, dtype=np.float32)
    with kvrlib.open(path, "x") as writer:
        writer.write(values, response="1X+", reference="1Z+")
        expected = kvrlib.FileExists if mode == "x" else kvrlib.FileLocked
        with pytest.raises(expected):
            kvrlib.open(path, mode)
        writer.write(values, response="2X+", reference="1Z+")
    with kvrlib.open(path) as f:
        assert [r.response for r in f] == ["1X+", "2X+"]


def test_w_replaces_a_file_nobody_writes_and_one_that_is_no_kvr_file(tmp_path):
    for content in (b"", b"x" * 100, bytes(4096)):
        path = tmp_path / "old.afu"
        path.write_bytes(content)
        with kvrlib.open(path, "w") as f:
            f.write(np.zeros(4, np.float32), response="1X+", reference="1Z+")
        with kvrlib.open(path) as f:
            assert len(f) == 1


def test_a_record_another_writer_deleted_reads_as_it_was_written(tmp_path):
    path = str(tmp_path / "d.afu")
    with kvrlib.open(path, "x") as writer:
        for node in range(1, 6):
            writer.write(np.full(64, node, np.float32), node=node,
                         direction="X+")
    with kvrlib.open(path, "r") as reader:
        listed = reader[3]
        with kvrlib.open(path, "r+") as writer:
            writer.delete(3)
            # The reader holds the file: the new record does not take the
            # deleted one's blocks.
            writer.write(np.full(64, 99, np.float32), node=9, direction="Y+")
        assert np.array_equal(listed.values(), np.full(64, 3, np.float32))
        assert np.array_equal(reader[6].values(), np.full(64, 99, np.float32))
        with pytest.raises(kvrlib.RecordNotFound) as gone:
            reader[3]
        assert isinstance(gone.value, KeyError)
