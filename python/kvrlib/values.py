"""How the words of a record's element data become numpy arrays.

The element data hold, value after value, the words of each value.  The
package reads and writes them with this convention:

* Data type 2 (and 4): one real word a value, a float32 array of shape (n,).
* Data type 5: complex values, two words a value, the real part first: a
  complex64 array of shape (n,).
* Data type 7 (and 6 and 8): two real words a value, a float32 array of
  shape (n, 2), the words in stored order.
* Spacing codes 0 and 2 store one more word a value, the abscissa, before
  the ordinate words: ``values(abscissa=True)`` returns it as a float32
  array of shape (n,) beside the ordinates.  Spacing code 1 stores no
  abscissa: the values are evenly spaced by the step (field 1002) from the
  start (field 1003), and ``values(abscissa=True)`` gives that abscissa,
  start + i * step, as a float64 array of shape (n,).

Any other data type stores no ordinate words; its values are shown as a
float32 array of shape (n, 0).

Input of other types is converted when it is written: float64 (and
integers) to float32, complex128 to complex64, each value rounded to the
nearest float32 (numpy's astype).  A finite value too large for float32
(beyond about 3.4e38) raises ValueError instead of becoming infinite; NaN
and infinities are stored as they are.  Values are read back as float32
and complex64, whatever was written.
"""

import numpy as np

from . import _calls
from .errors import DamagedFile

COMPLEX_TYPES = (5,)
# A spacing code without an abscissa word (evenly spaced values).
_EVEN = 1


def words_per_value(data_type, spacing):
    """Element data words of one value, as the library sizes them."""
    return _calls.words_per_value(data_type, spacing)


def ordinate_words(data_type):
    """Ordinate words of one value: 1 real, 2 complex or a real pair, 0 for
    a data type without values."""
    return words_per_value(data_type, _EVEN)


def has_abscissa(spacing):
    """Whether each value carries its abscissa word (spacing codes 0, 2)."""
    return words_per_value(2, spacing) > words_per_value(2, _EVEN)


def evenly_spaced(start, step, begin, end):
    """The abscissa of values begin to end (end excluded) of evenly spaced
    data: start + i * step, as float64."""
    return start + np.arange(begin, max(begin, end), dtype=np.float64) * step


def empty(data_type, spacing):
    """The arrays of no values."""
    return from_words(np.empty(0, np.float32), 0, data_type, spacing)


def from_words(words, n, data_type, spacing):
    """(abscissa or None, ordinates) of n values held in a float32 array.
    A damaged data type that names no value words raises DamagedFile: an
    array of n values of no words would pass for values."""
    if n and ordinate_words(data_type) == 0:
        raise DamagedFile("data type %d has no value words: its %d values "
                          "cannot be read" % (data_type, n))
    per_value = words_per_value(data_type, spacing)
    table = words.reshape(n, per_value)
    first = 0
    abscissa = None
    if has_abscissa(spacing):
        abscissa = table[:, 0]
        first = 1
    ordinates = table[:, first:]
    k = ordinate_words(data_type)
    if data_type in COMPLEX_TYPES:
        ordinates = np.ascontiguousarray(ordinates).view(np.complex64).reshape(n)
    elif k == 1:
        ordinates = ordinates.reshape(n)
    elif first:
        ordinates = np.ascontiguousarray(ordinates)
    if abscissa is not None:
        abscissa = np.ascontiguousarray(abscissa)
    return abscissa, ordinates


def infer_data_type(values):
    """The data type that fits an array of values."""
    if np.iscomplexobj(values):
        return 5
    if values.ndim == 2 and values.shape[1] == 2:
        return 7
    return 2


def _float32(values, what="values"):
    """values rounded to float32 (complex64 for complex values); a finite
    value that float32 cannot hold raises ValueError."""
    kind = np.complex64 if np.iscomplexobj(values) else np.float32
    if values.dtype == kind and values.flags.c_contiguous:
        return values           # nothing to round, nothing to copy
    with np.errstate(over="ignore", invalid="ignore"):
        out = values.astype(kind, order="C", copy=False)
    if values.dtype.itemsize > np.dtype(kind).itemsize or values.dtype.kind in "iu":
        lost = np.isfinite(values) & ~np.isfinite(out)
        if np.any(lost):
            at = np.argwhere(lost)[0]
            raise ValueError("%s: %r at %s does not fit in float32 (at most "
                             "about 3.4e38)" % (what, values[tuple(at)],
                                               tuple(int(i) for i in at)
                                               if len(at) > 1 else int(at[0])))
    return out


def _numbers(values, what):
    """values as an array of integers, reals or complex numbers; text,
    objects, booleans and dates raise TypeError naming what they are."""
    array = np.asarray(values)
    if array.dtype.kind not in "iufc":
        raise TypeError("%s must be numbers (integer, real or complex), not "
                        "an array of %s" % (what, array.dtype))
    return array


def to_words(values, data_type, spacing, abscissa=None):
    """The element data words (float32, contiguous) of values.

    Raises ValueError when the values do not fit the data type, or when an
    abscissa is given for spacing code 1 or missing for codes 0 and 2."""
    values = _numbers(values, "values")
    k = ordinate_words(data_type)
    if data_type in COMPLEX_TYPES:
        if np.iscomplexobj(values) and values.ndim == 1:
            ordinates = _float32(values).view(np.float32).reshape(-1, 2)
        elif not np.iscomplexobj(values) and values.ndim == 2 and values.shape[1] == 2:
            ordinates = _float32(values)
        else:
            raise ValueError("data type %d takes complex values of shape (n,) "
                             "or real pairs of shape (n, 2)" % data_type)
    elif np.iscomplexobj(values):
        raise ValueError("data type %d takes real values, not complex ones"
                         % data_type)
    elif k == 1 and values.ndim == 1:
        ordinates = _float32(values).reshape(-1, 1)
    elif k == 2 and values.ndim == 2 and values.shape[1] == 2:
        ordinates = _float32(values)
    else:
        shape = "(n,)" if k == 1 else "(n, %d)" % k
        raise ValueError("data type %d takes values of shape %s, not %s"
                         % (data_type, shape, values.shape))
    n = ordinates.shape[0]
    if has_abscissa(spacing):
        if abscissa is None:
            raise ValueError("spacing code %d stores an abscissa a value; "
                             "give abscissa=" % spacing)
        x = _numbers(abscissa, "the abscissa")
        if np.iscomplexobj(x) or x.shape != (n,):
            raise ValueError("the abscissa must be %d real values" % n)
        table = np.empty((n, k + 1), np.float32)
        table[:, 0] = _float32(x, "the abscissa")
        table[:, 1:] = ordinates
    elif abscissa is not None:
        raise ValueError("spacing code %d stores no abscissa (the values are "
                         "evenly spaced by the step)" % spacing)
    else:
        table = np.ascontiguousarray(ordinates)
    return table.reshape(-1)


def check_library_sizes():
    """The sizes come from the library itself: nothing to hold against it.
    (Kept for callers of earlier versions.)"""
