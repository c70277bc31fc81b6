"""The calls layer refuses arrays the library would misread, before the call."""

import numpy as np
import pytest

import kvrlib
from kvrlib import _calls

BLOCK = _calls.BLOCK_WORDS


def _block(dtype=np.int32, n=BLOCK):
    return np.zeros(n, dtype)


@pytest.mark.parametrize("numeric, why", [
    (_block(np.float64), "dtype"),
    (_block(np.int64), "dtype"),
    (_block(np.int32, 64), "shape"),
    (np.zeros((2, BLOCK), np.int32), "dimensions"),
    (np.zeros(2 * BLOCK, np.int32)[::2], "contiguity"),
    ([0] * BLOCK, "not an array"),
])
def test_a_header_block_of_the_wrong_kind_is_refused(numeric, why):
    with pytest.raises(TypeError):
        _calls.agtfui([60], numeric)
    with pytest.raises(TypeError):
        _calls.kvrgtc(1, 2001, _block(), numeric, 80)


def test_an_array_the_library_writes_into_must_be_writeable():
    numeric = _block()
    numeric.flags.writeable = False
    with pytest.raises(TypeError):
        _calls.aptfui([60], numeric, [2])


def test_element_data_of_the_wrong_kind_or_too_short_are_refused(path):
    with kvrlib.open(path, "create") as f:
        numeric, text = _calls.kvrfud()
        assert _calls.aptfui([66], numeric, [100]) == 0
        for words, error in [(np.zeros(100, np.float64), TypeError),
                             (np.zeros(200, np.float32)[::2], TypeError),
                             (np.zeros(99, np.float32), ValueError)]:
            with pytest.raises(error):
                _calls.kvrfuw(f.unit, 2, 0, [0] * 5, (0, 0), numeric, text,
                              words)
        # A run asks for its own words only.
        with pytest.raises(ValueError):
            _calls.kvrfuw(f.unit, 3, 1, [0] * 5, (1, 10), numeric, text,
                          np.zeros(9, np.float32))
        assert len(f) == 0


def test_a_read_of_many_records_needs_room_for_each(path):
    with kvrlib.open(path, "create") as f:
        f.write(np.arange(4, dtype=np.float32))
        first = np.array([f[1].first_block] * 3, np.int32)
        data = np.zeros(64, np.float32)
        with pytest.raises(ValueError):
            _calls.kvrfuvn(f.unit, first, data, np.zeros(2, np.int32),
                           np.zeros((3, BLOCK), np.int32))
        with pytest.raises(ValueError):
            _calls.kvrfuvn(f.unit, first, data, np.zeros(3, np.int32),
                           np.zeros((2, BLOCK), np.int32))
        with pytest.raises(TypeError):
            _calls.kvrfuvn(f.unit, first.astype(np.int64), data,
                           np.zeros(3, np.int32), np.zeros((3, BLOCK), np.int32))
        done, status = _calls.kvrfuvn(f.unit, first, data, np.zeros(3, np.int32),
                                      np.zeros((3, BLOCK), np.int32))
        assert (done, status) == (3, 0)


def test_only_the_calls_modules_touch_ctypes():
    import pathlib
    import re
    package = pathlib.Path(kvrlib.__file__).parent
    touching = sorted(p.name for p in package.glob("*.py")
                      if re.search(r"^\s*(import|from)\s+ctypes",
                                   p.read_text(), re.M))
    assert touching and all(re.fullmatch(r"_(\w+_)?calls\.py", name)
                            for name in touching), touching
