"""Files shared with a C host program, and files of the other byte order."""

import shutil
import sys

import numpy as np

import foreign
import kvrlib


def parse_dump(text):
    """The C program's dump: (title, [(listing, line 1, words)])."""
    lines = text.splitlines()
    title = lines[0][len("title "):]
    records = []
    for i in range(1, len(lines), 3):
        fields = lines[i].split()[1:]
        listing = (int(fields[0]), int(fields[1]), fields[2], int(fields[3]),
                   fields[4], int(fields[5]), int(fields[6]), int(fields[7]),
                   int(fields[8]))
        line1 = lines[i + 1][len("text "):]
        words = np.array(lines[i + 2].split()[1:], np.float32)
        records.append((listing, line1, words))
    return title, records


def words_of(values, abscissa):
    """The element data words of values, an abscissa word first."""
    y = values.view(np.float32).reshape(len(values), -1)
    if abscissa is not None:
        y = np.column_stack([abscissa, y])
    return y.reshape(-1)


def read_all(f):
    out = []
    for r in f.records():
        x, y = r.values(abscissa=True)
        stored = None if r.spacing == 1 else x    # the step makes it
        out.append(((r.number, r.node, r.direction, r.node2, r.direction2,
                     r.version, r.data_type, r.spacing, r.n_values),
                    r.texts["text_1"], words_of(y, stored)))
    return f.title, out


def assert_same(ours, theirs):
    assert ours[0] == theirs[0]
    assert len(ours[1]) == len(theirs[1])
    for (la, ta, wa), (lb, tb, wb) in zip(ours[1], theirs[1]):
        assert (la, ta) == (lb, tb)
        np.testing.assert_array_equal(wa, wb)


def test_a_file_written_in_c_reads_in_python(path, peer):
    peer("write", path)
    with kvrlib.open(path) as f:
        ours = read_all(f)
        assert_same(ours, parse_dump(peer("dump", path)))
        assert [r.data_type for r in f.records()] == [2, 5, 2, 7]
        np.testing.assert_array_equal(f[1].values()[:3], [-3, -2.75, -2.5])
        np.testing.assert_array_equal(f[2].values()[1:3], [1 - 0.5j, 2 - 1j])
        x, y = f[3].values(abscissa=True)
        np.testing.assert_allclose(x[:3], [0, 0.1, 0.2], rtol=1e-6)
        np.testing.assert_array_equal(y[:3], [0, 1, 4])
        np.testing.assert_array_equal(f[4].values()[1], [1, 101])
        assert f[4].direction == "Z-"       # written as z-, normalised


def test_a_file_written_in_python_reads_in_c(path, peer):
    cplx = (np.arange(130) * (1 + 0.5j)).astype(np.complex64)
    with kvrlib.open(path, "create") as f:
        f.title = "written from Python"
        f.write(np.linspace(-1, 1, 1000, dtype=np.float32), node=11,
                direction="RX-", texts={"text_1": "line of the first"})
        f.write(cplx, abscissa=np.arange(130, dtype=np.float32), node=12,
                node2=40, direction2="EZ+", header={"spacing": 2})
        f.write(np.ones((3, 2), np.float32), number=30, version=5)
        f[1].write_values(np.full(10, 9, np.float32), start=500)
    with kvrlib.open(path) as f:
        ours = read_all(f)
    theirs = parse_dump(peer("dump", path))
    assert_same(ours, theirs)
    assert theirs[0] == "written from Python"
    assert theirs[1][1][0] == (2, 12, "X+", 40, "EZ+", 1, 5, 2, 130)
    assert theirs[1][2][0][0] == 30 and theirs[1][2][0][5] == 5
    np.testing.assert_array_equal(theirs[1][0][2][500:510], np.full(10, 9))


def test_a_file_of_the_other_byte_order(tmp_path, peer):
    native = str(tmp_path / "native.afu")
    other = str(tmp_path / "other.afu")
    peer("write", native)
    shutil.copy(native, other)
    foreign.convert_file(other)
    with open(native, "rb") as a, open(other, "rb") as b:
        assert a.read() != b.read()
    with kvrlib.open(other, "r+") as f:
        assert f.info.byte_order != sys.byteorder
        assert_same(read_all(f), parse_dump(peer("dump", native)))
        added = f.write(np.array([1.5, -2.25, 3e6], np.float32), node=77,
                        direction="Y+", texts={"text_1": "added in the other order"})
        first = added.first_block
    # On disk the element data words are stored byte-reversed, the text
    # header block in character order.
    with open(other, "rb") as raw:
        raw.seek(512 * first)
        assert raw.read(512)[:24] == b"added in the other order"
        data = np.frombuffer(raw.read(12), np.float32).byteswap()
    np.testing.assert_array_equal(data, [1.5, -2.25, 3e6])
    # The C program, through the library, reads the record added.
    title, records = parse_dump(peer("dump", other))
    assert records[-1][0][:3] == (5, 77, "Y+")
    np.testing.assert_array_equal(records[-1][2], [1.5, -2.25, 3e6])
    # Back in this machine's order the file reads as the same records.
    foreign.convert_file(other, from_this_order=False)
    with kvrlib.open(other) as f:
        assert f.info.byte_order == sys.byteorder
        assert_same(read_all(f), (title, records))


def test_files_shared_with_the_kvr_command(path, kvr):
    kvr("gen", path, "--signal", "cosine", "--dt", "0.001", "--f0", "10",
        "--f1", "200", "--count", "300", "--records", "2", "--complex",
        "--node", "9", "--dir", "RY-")
    signal = kvrlib.test_signal("cosine", 0.001, 10, 200, 300, complex=True)
    with kvrlib.open(path, "r+") as f:
        assert [r.key[:2] for r in f] == [(9, "RY-"), (9, "RY-")]
        np.testing.assert_array_equal(f[2].values(), signal)
        f.write(np.array([1 + 2j, -3.5 + 0.25j], np.complex64), node=5)
    lines = kvr("cat", path, "3", "--format", "csv").splitlines()
    assert lines[0].split(",")[-2:] == ["re", "im"]
    assert [ln.split(",")[-2:] for ln in lines[1:]] == [["1", "2"],
                                                       ["-3.5", "0.25"]]
