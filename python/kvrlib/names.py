"""What a record measures: quantity codes, function kinds, SI units.

The four data characteristics of a record header (fields 701-705,
751-755, 801-805, 851-855) each hold a quantity code, a variant and the
exponents of length, force and temperature: characteristic 1 describes the
abscissa, 2 the ordinate (its numerator), 3 the ordinate's denominator and
4 the z axis.  Field 51 holds the function kind.  The names and the unit
texts are the library's own (one table for the package, ``kvr`` and C
programs alike).
"""

import functools
from typing import Dict, NamedTuple, Optional, Tuple, Union

from . import _calls

# The first field of each characteristic, by role.
X_CHARACTERISTIC, Y_CHARACTERISTIC, DENOMINATOR_CHARACTERISTIC, \
    Z_CHARACTERISTIC = 701, 751, 801, 851
FUNCTION_FIELD = 51

# Axes of the unit and name calls.
AXIS_X, AXIS_Y, AXIS_Z = 1, 2, 3

# Codes a field may hold: quantity codes 0 to 36, function kinds 0 to 36.
_CODES = range(37)


class Quantity(NamedTuple):
    """What an axis measures: its name and its SI unit ("" when it has
    none), such as ("acceleration / excitation force", "m/s²/N")."""
    name: str
    unit: str

    def __str__(self):
        return "%s [%s]" % (self.name, self.unit) if self.unit else self.name


@functools.lru_cache(maxsize=None)
def quantity_codes() -> Dict[str, int]:
    """{name: code} of every named quantity code."""
    table = {}
    for code in _CODES:
        name = _calls.quantity_name(code)
        if name is not None:
            table[name] = code
    return table


@functools.lru_cache(maxsize=None)
def function_codes() -> Dict[str, int]:
    """{name: code} of every named function kind."""
    table = {}
    for code in _CODES:
        name = _calls.function_name(code)
        if name is not None:
            table[name] = code
    return table


def quantity_name(code: int) -> Optional[str]:
    """The name of a quantity code, None for a code without one."""
    return _calls.quantity_name(code)


def function_name(code: int) -> str:
    """The name of a function kind; "function N" for a code without one."""
    name = _calls.function_name(code)
    return name if name is not None else "function %d" % code


class FunctionName(str):
    """A function kind's name, as the catalogue's function column holds
    it, with its code.  For one release it also equals its code, as that
    column did (``cat.function == 4``), with a DeprecationWarning: compare
    function_code instead."""

    def __new__(cls, name, code):
        self = super().__new__(cls, name)
        self.code = code
        return self

    def __getnewargs__(self):
        return str(self), self.code

    def __eq__(self, other):
        if isinstance(other, int) and not isinstance(other, bool) or \
                type(other).__module__ == "numpy" and hasattr(other, "dtype") \
                and other.dtype.kind in "iu":
            import warnings
            warnings.warn("the function column holds the function kind's "
                          "name; compare function_code with a code",
                          DeprecationWarning, stacklevel=2)
            return self.code == int(other)
        return str.__eq__(self, other)

    def __ne__(self, other):
        result = self.__eq__(other)
        return result if result is NotImplemented else not result

    __hash__ = str.__hash__


def function_kind(code: int) -> FunctionName:
    """The name of a function kind (see function_name) carrying its code."""
    return FunctionName(function_name(code), code)


def _code(value, table, what):
    if isinstance(value, bool):
        raise TypeError("%s is a name or a code, not %r" % (what, value))
    if isinstance(value, int):
        if value not in _CODES:
            raise ValueError("%s codes are 0 to 36, not %d" % (what, value))
        return value
    if isinstance(value, str):
        key = " ".join(value.lower().split())
        if key in table:
            return table[key]
        raise ValueError("%r is not a %s; the names are: %s"
                         % (value, what, ", ".join(sorted(table))))
    raise TypeError("%s is a name or a code, not %r" % (what, value))


def quantity_code(value: Union[str, int]) -> int:
    """The code of a quantity given by name ("acceleration") or code."""
    return _code(value, quantity_codes(), "quantity")


def function_code(value: Union[str, int]) -> int:
    """The code of a function kind given by name ("frequency response
    function", or "FRF") or code."""
    if isinstance(value, str) and value.strip().lower() == "frf":
        value = "frequency response function"
    return _code(value, function_codes(), "function kind")


def ordinate_codes(value) -> Tuple[int, int]:
    """(numerator, denominator) codes of an ordinate quantity given as
    "acceleration / excitation force", as a pair of names or codes, or as
    one name or code (no denominator)."""
    if isinstance(value, str) and "/" in value:
        parts = value.split("/")
        if len(parts) != 2:
            raise ValueError("an ordinate quantity is a name or two names "
                             "joined by \"/\", not %r" % value)
        value = tuple(parts)
    if isinstance(value, tuple):
        if len(value) != 2:
            raise ValueError("an ordinate quantity is a name or a pair of "
                             "names, not %r" % (value,))
        return quantity_code(value[0].strip() if isinstance(value[0], str)
                             else value[0]), \
            quantity_code(value[1].strip() if isinstance(value[1], str)
                          else value[1])
    return quantity_code(value), 0


def characteristic_fields(first_field, code, variant=0):
    """{field: value} of a data characteristic of the quantity code: the
    code, the variant and its exponents from the library's table."""
    length, force, temperature = _calls.ungexp(code, variant)
    return {first_field: code, first_field + 1: variant,
            first_field + 2: length, first_field + 3: force,
            first_field + 4: temperature}


def axis(numeric, which) -> Quantity:
    """The Quantity of axis AXIS_X, AXIS_Y or AXIS_Z of a numeric header."""
    name, _ = _calls.axis_name(numeric, which)
    unit, _ = _calls.axis_unit(numeric, which)
    return Quantity(name, unit)
