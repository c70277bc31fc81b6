"""Records as labelled arrays: the names and attributes a record's values
carry in pandas and xarray, and the checks that records can share one
array.  Needs neither package itself; the calls that make their objects
import them when called."""

import datetime
import re

import numpy as np

from . import values as layout

# The attributes a labelled record carries, in order, by the names of
# Record.attrs.  Texts are kept when not blank, dates as ISO text.
RECORD_ATTRS = ("number", "response", "reference", "version", "function",
                "function_code", "data_type", "spacing", "x_quantity",
                "x_unit", "y_quantity", "y_unit", "text_1", "text_2",
                "text_3", "text_4", "text_5", "created", "written")

# The coordinates of the record dimension of a stack of records.
RECORD_COORDS = ("number", "response", "reference", "version", "function")

RECORD_DIM = "record"
# The dimension of the two words of data types 6 to 8.
WORD_DIM = "word"


def dimension_name(quantity: str) -> str:
    """The name of the abscissa dimension of a quantity: "frequency",
    "time"; words joined by "_"; "x" for an unknown quantity."""
    name = re.sub(r"[^0-9a-zA-Z]+", "_", quantity or "").strip("_").lower()
    return "x" if name in ("", "unknown") else name


def label(quantity: str, unit: str) -> str:
    """"frequency (Hz)", or the quantity alone without a unit."""
    return "%s (%s)" % (quantity, unit) if unit else quantity


def attribute_value(value):
    """An attribute value as netCDF holds one: dates as ISO text, None
    left out (returned as None for the caller to drop)."""
    if isinstance(value, datetime.datetime):
        return value.isoformat()
    if isinstance(value, (bool, np.bool_)):
        return int(value)
    return value


def record_attrs(record) -> dict:
    """The attributes of a labelled record: RECORD_ATTRS from its header,
    blank texts and missing dates left out, and units and long_name as
    xarray and netCDF tools read them."""
    attrs = record.attrs
    out = {}
    for name in RECORD_ATTRS:
        value = attribute_value(attrs[name])
        if value is None or (name.startswith("text_") and value == ""):
            continue
        out[name] = value
    out["long_name"] = attrs["y_quantity"]
    out["units"] = attrs["y_unit"]
    return out


def abscissa_attrs(record) -> dict:
    """The attributes of the abscissa coordinate: long_name and units."""
    return {"long_name": record.x_quantity.name, "units": record.x_unit}


def record_values(record):
    """(abscissa float64, values) of a record, for every spacing."""
    if layout.has_abscissa(record.spacing):
        x, y = record.values(abscissa=True)
        return x.astype(np.float64), y
    return record.x(), record.values()


def record_series(record):
    """Record.to_pandas: a Series (a DataFrame of two columns for the two
    real words of data types 6 to 8) indexed by the abscissa."""
    from .catalogue import require
    pd = require("pandas")
    x, y = record_values(record)
    index = pd.Index(x, name=label(record.x_quantity.name, record.x_unit))
    name = label(record.y_quantity.name, record.y_unit)
    if y.ndim == 2:
        return pd.DataFrame(y, index=index,
                            columns=["%s, word 1" % name, "%s, word 2" % name])
    return pd.Series(y, index=index, name=name)


def shared_layout(records, what="these records"):
    """(n_values, data_type, spacing, start, step) that every record of
    records has, or ValueError with a sentence saying which filter parts
    them (records of several function kinds, versions or coordinates)."""
    if not records:
        raise ValueError("%s: no records to make an array of" % what)
    keys = [_layout_key(r) for r in records]
    if len(set(keys)) == 1:
        return keys[0]
    groups = sorted(set(keys), key=keys.index)
    described = "; ".join(_describe(records, keys, k) for k in groups[:4])
    hint = _parting_filter(records, keys)
    raise ValueError("%s cannot share one array: they differ in length or "
                     "abscissa (%s)%s" % (what, described, hint))


def _layout_key(r):
    spacing = r.spacing
    even = spacing == 1
    return (r.n_values, r.data_type, 1 if even else 0,
            r.start if even else None, r.step if even else None,
            r.x_quantity.name)


def _describe(records, keys, key):
    n, data_type, even, start, step, quantity = key
    count = keys.count(key)
    kinds = sorted({r.function for r, k in zip(records, keys) if k == key})
    from .display import short_function, value_kind, number_text
    span = ("%s from %s by %s" % (quantity, number_text(start),
                                  number_text(step)) if even
            else "%s stored with each value" % quantity)
    return "%d record%s of %s: %d %s values, %s" % (
        count, "" if count == 1 else "s",
        ", ".join(short_function(k) for k in kinds), n,
        value_kind(data_type), span)


def _parting_filter(records, keys):
    """"; choose with function= ..." naming the first filter whose values
    each fall in one group, so that choosing one value gives one array."""
    from .display import short_function
    for name, value_of in (("function", lambda r: r.function),
                           ("version", lambda r: r.version),
                           ("response", lambda r: r.response),
                           ("reference", lambda r: r.reference)):
        seen = {}
        for r, k in zip(records, keys):
            seen.setdefault(value_of(r), set()).add(k)
        if len(seen) > 1 and all(len(g) == 1 for g in seen.values()):
            shown = [short_function(v) if name == "function" else str(v)
                     for v in seen]
            return "; choose with %s= (%s)" % (name, ", ".join(shown))
    return "; choose records of one length and abscissa with function=, " \
        "version=, response= or reference="


def empty_values(data_type):
    """The values of no record of data_type: their dtype and trailing
    shape."""
    return layout.empty(data_type, 1)[1]
