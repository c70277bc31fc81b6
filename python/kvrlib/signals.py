"""Swept test signals from the library's generator (crtrig)."""

import numpy as np

from . import _calls
from .errors import check

KINDS = {"sine": 1, "cosine": 2, "square": 3, "harmonics": 4}

_REAL_LAYOUT, _COMPLEX_LAYOUT, _LINEAR_SWEEP = 2, 1, 1


def test_signal(kind: "str | int", dt: float, f0: float, f1: float,
                count: int, complex: bool = False) -> np.ndarray:
    """count samples at interval dt of a signal whose frequency sweeps
    linearly from f0 to f1 (both in (0, 1/(2 dt)]).

    kind is "sine", "cosine", "square" (+1 and -1), "harmonics" (the odd
    harmonics of a square wave up to the Nyquist frequency), or 1 to 4.
    The result is float32; with complex=True it is complex64, cosines in
    the real part and the other kinds in the imaginary part."""
    code = KINDS.get(kind, kind)
    if code not in KINDS.values() or isinstance(code, bool):
        raise ValueError("kind must be one of %s or 1 to 4, not %r"
                         % (", ".join(KINDS), kind))
    words = count * (2 if complex else 1) if count > 0 else 0
    out, status = _calls.crtrig(code, _COMPLEX_LAYOUT if complex else _REAL_LAYOUT,
                                _LINEAR_SWEEP, dt, count, (f0, f1), words)
    check(status, "crtrig",
          "test signal of %d samples, interval %g, band %g to %g"
          % (count, dt, f0, f1))
    return out.view(np.complex64) if complex else out


test_signal.__test__ = False    # not a test, though named like one
