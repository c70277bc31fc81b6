"""The DataFrame of a catalogue: a pandas DataFrame that, for one release,
still answers to the column names of the previous release, with a
DeprecationWarning.  Imported only by calls that make catalogues (it
needs pandas)."""

import warnings

import pandas as pd

# The previous release's column names and the names they have now.
OLD_COLUMNS = {
    "record": "number",
    "function_name": "function",
    "x_start": "start",
    "x_step": "step",
    "line1": "text_1",
}


def _renamed(old):
    new = OLD_COLUMNS[old]
    warnings.warn("the catalogue column %r is now %r; the old name goes in "
                  "the next release" % (old, new), DeprecationWarning,
                  stacklevel=3)
    return new


class Catalogue(pd.DataFrame):
    """A catalogue (see kvrlib.catalogue): a pandas DataFrame whose old
    column names (OLD_COLUMNS) still read their columns, with a
    DeprecationWarning.  Every operation that gives a frame gives a
    Catalogue."""

    @property
    def _constructor(self):
        return Catalogue

    def __getattr__(self, name):
        if name in OLD_COLUMNS and name not in self.columns:
            return self[_renamed(name)]
        return super().__getattr__(name)

    def __getitem__(self, key):
        if isinstance(key, str) and key in OLD_COLUMNS and \
                key not in self.columns:
            key = _renamed(key)
        elif isinstance(key, list) and any(
                isinstance(k, str) and k in OLD_COLUMNS
                and k not in self.columns for k in key):
            key = [_renamed(k) if isinstance(k, str) and k in OLD_COLUMNS
                   and k not in self.columns else k for k in key]
        return super().__getitem__(key)
