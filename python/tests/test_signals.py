"""Swept test signals."""

import numpy as np
import pytest

import kvrlib


def test_signal_kinds_and_layouts():
    sine = kvrlib.test_signal("sine", 0.001, 100, 100, 1000)
    assert sine.dtype == np.float32 and sine.shape == (1000,)
    t = (np.arange(1000, dtype=np.float32) * np.float32(0.001)).astype(float)
    np.testing.assert_allclose(sine, np.sin(2 * np.pi * 100 * t), atol=1e-5)
    assert sine[0] == 0
    cosine = kvrlib.test_signal(2, 0.001, 100, 100, 1000, complex=True)
    assert cosine.dtype == np.complex64
    np.testing.assert_allclose(cosine.real, np.cos(2 * np.pi * 100 * t), atol=1e-5)
    assert not cosine.imag.any()
    square = kvrlib.test_signal("square", 0.001, 10, 400, 500, complex=True)
    assert set(square.imag.tolist()) == {-1.0, 1.0} and not square.real.any()
    harmonics = kvrlib.test_signal("harmonics", 1 / 1024, 128, 128, 256)
    t = (np.arange(256, dtype=np.float32) * np.float32(1 / 1024)).astype(float)
    w = 2 * np.pi * 128 * t
    np.testing.assert_allclose(harmonics, np.sin(w) + np.sin(3 * w) / 3,
                               atol=1e-5)


@pytest.mark.parametrize("args", [
    ("sine", 0.001, 0, 100, 10),       # band must be above 0
    ("sine", 0.001, 100, 501, 10),     # and at most the Nyquist frequency
    ("sine", 0.001, 100, 100, 0),      # at least one sample
])
def test_refused_signals_raise_the_library_status(args):
    with pytest.raises(kvrlib.InvalidArgument) as e:
        kvrlib.test_signal(*args)
    assert e.value.status == -1 and e.value.routine == "crtrig"


@pytest.mark.parametrize("kind", ["noise", 0, 5, True])
def test_unknown_kinds_are_refused(kind):
    with pytest.raises(ValueError):
        kvrlib.test_signal(kind, 0.001, 10, 10, 10)
