"""What a record measures, its units, its abscissa, and its values as an
array."""

import numpy as np
import pytest

import kvrlib
from kvrlib import names


def test_quantities_and_function_kind_set_at_write_and_read_back(path):
    with kvrlib.open(path, "x") as f:
        frf = f.write(np.ones(16, np.complex64), response="17Y+",
                      reference="1Z+", function="FRF", x_quantity="frequency",
                      y_quantity="acceleration / excitation force", step=2.0)
        time = f.write(np.ones(16, np.float32), function=1,
                       x_quantity=17, y_quantity=("velocity", 0))
    with kvrlib.open(path) as f:
        frf, time = f[1], f[2]
        assert frf.function == "frequency response function"
        assert frf.x_quantity == ("frequency", "Hz")
        assert frf.y_quantity == ("acceleration / excitation force", "m/s²/N")
        assert str(frf.y_quantity) == "acceleration / excitation force [m/s²/N]"
        # The exponents stored beside the codes are those of the codes.
        h = frf.header
        assert [h[f] for f in range(751, 756)] == [12, 0, 1, 0, 0]
        assert [h[f] for f in range(801, 806)] == [13, 0, 0, 1, 0]
        assert time.function == "time response"
        assert time.x_quantity == ("time", "s")
        assert time.y_quantity == ("velocity", "m/s")


@pytest.mark.parametrize("kwargs, words", [
    (dict(x_quantity="speed"), "'speed' is not a quantity"),
    (dict(y_quantity="acceleration / force / time"), "two names"),
    (dict(function="bode plot"), "is not a function kind"),
    (dict(function=37), "codes are 0 to 36"),
])
def test_unknown_names_are_refused_before_anything_is_written(path, kwargs,
                                                              words):
    with kvrlib.open(path, "x") as f:
        with pytest.raises(ValueError, match=words):
            f.write(np.ones(4, np.float32), **kwargs)
        assert len(f) == 0


def test_default_header_names_its_quantities():
    assert names.quantity_codes()["excitation force"] == 13
    assert names.function_code("Frequency  Response Function") == 4
    assert names.function_name(36) == "function 36"


def test_the_abscissa_of_every_spacing(path):
    x = np.array([0.0, 0.5, 2.0, 4.5], np.float32)
    with kvrlib.open(path, "x") as f:
        even = f.write(np.arange(6, dtype=np.float32), start=100.0, step=0.25)
        uneven = f.write(np.arange(4, dtype=np.float32), abscissa=x)
        both = f.write(np.ones(4, np.complex64), abscissa=x,
                       header={"spacing": 2})
        np.testing.assert_array_equal(even.x(), 100 + 0.25 * np.arange(6))
        np.testing.assert_array_equal(even.x(2, 4), [100.5, 100.75])
        assert (even.start, even.step) == (100.0, 0.25)
        np.testing.assert_array_equal(uneven.x(), x)
        np.testing.assert_array_equal(uneven.x(1, 3), x[1:3])
        np.testing.assert_array_equal(both.x(), x)
        assert even.x().dtype == np.float64
        assert len(even.x(5, 2)) == 0


def test_records_slice_and_convert_like_arrays(path):
    data = np.arange(1000, dtype=np.float32)
    with kvrlib.open(path, "x") as f:
        rec = f.write(data)
        np.testing.assert_array_equal(rec[100:200], data[100:200])
        np.testing.assert_array_equal(rec[-10:], data[-10:])
        np.testing.assert_array_equal(rec[990:2000:3], data[990:2000:3])
        np.testing.assert_array_equal(rec[::-7], data[::-7])
        assert rec[5] == 5.0 and rec[-1] == 999.0
        with pytest.raises(IndexError):
            rec[1000]
        np.testing.assert_array_equal(np.asarray(rec), data)
        assert np.asarray(rec, dtype=np.float64).dtype == np.float64
        assert float(np.mean(rec)) == float(np.mean(data))
        assert list(rec)[:3] == [0.0, 1.0, 2.0]


@pytest.mark.parametrize("values, stored", [
    (np.array([1.0, 1e-3, 1 / 3]), np.array([1.0, 1e-3, 1 / 3], np.float32)),
    (np.array([1 + 2j, 1 / 3j]), np.array([1 + 2j, 1 / 3j], np.complex64)),
    (np.array([1, 2, 3]), np.array([1, 2, 3], np.float32)),
    (np.array([np.nan, np.inf]), np.array([np.nan, np.inf], np.float32)),
])
def test_float64_and_complex128_are_rounded_to_single_precision(path, values,
                                                                stored):
    with kvrlib.open(path, "x") as f:
        got = f.write(values).values()
        assert got.dtype == stored.dtype
        np.testing.assert_array_equal(got, stored)


@pytest.mark.parametrize("values, abscissa", [
    (np.array([1.0, 1e39]), None),
    (np.array([1.0, 1e39j]), None),
    (np.array([1.0, 2.0]), np.array([0.0, -1e40])),
])
def test_values_float32_cannot_hold_are_refused(path, values, abscissa):
    with kvrlib.open(path, "x") as f:
        with pytest.raises(ValueError, match="does not fit in float32"):
            f.write(values, abscissa=abscissa)
        assert len(f) == 0


def test_a_damaged_count_never_sizes_the_abscissa(path):
    with kvrlib.open(path, "x") as f:
        rec = f.write(np.arange(8, dtype=np.float32), step=0.5)
    with open(path, "r+b") as raw:       # header word 14: the count
        raw.seek(512 * (rec.first_block - 1) + 4 * 13)
        raw.write(np.array([2**31 - 1], np.int32).tobytes())
    with kvrlib.open(path) as f:
        with pytest.raises(kvrlib.DamagedFile, match="more than its 3 blocks"):
            f[1].x()


def test_a_damaged_spacing_code_gives_an_abscissa_for_every_value(path):
    with kvrlib.open(path, "x") as f:
        rec = f.write(np.arange(8, dtype=np.float32), start=1.0, step=0.5)
    with open(path, "r+b") as raw:       # header word 13: the spacing code
        raw.seek(512 * (rec.first_block - 1) + 4 * 12)
        raw.write(np.array([9985], np.int32).tobytes())
    with kvrlib.open(path) as f:
        rec = f[1]
        np.testing.assert_array_equal(rec.x(), 1 + 0.5 * np.arange(8))
        x, y = rec.values(abscissa=True)
        assert len(x) == len(y) == 8
        [(x, y)] = f.iter_values(abscissa=True)
        np.testing.assert_array_equal(x, 1 + 0.5 * np.arange(8))
        assert len(rec.to_pandas()) == 8


def test_a_damaged_data_type_of_no_value_words_is_a_damaged_file(path):
    with kvrlib.open(path, "x") as f:
        rec = f.write(np.arange(8, dtype=np.float32), step=0.5)
    with open(path, "r+b") as raw:       # header word 12: the data type
        raw.seek(512 * (rec.first_block - 1) + 4 * 11)
        raw.write(np.array([58370], np.int32).tobytes())
    with kvrlib.open(path) as f:
        for read in (lambda: np.asarray(f[1]), lambda: f[1][2:4],
                     lambda: f[1].to_pandas(), lambda: list(f.iter_values()),
                     f.values_of):
            with pytest.raises(kvrlib.DamagedFile, match="data type 58370"):
                read()
