"""Records drawn with matplotlib, as ``kvr plot`` draws them.

    fig = kvrlib.plot([f["17Y+", "1Z+", "FRF"], f["17Y+", "1Z+", "coherence"]])
    fig.savefig("frf.png")

Complex records (data type 5) show as a Bode plot: the magnitude on a
logarithmic axis (in dB with db=True) above the phase in degrees; two
reals a value (data types 6 to 8) as two panels, one a word; real records
as lines on linear axes.  Complex and real records drawn together (an FRF
and its coherence) share the x axis, the real ones in a panel of their own
below; each group has its legend and each record one colour throughout.
Axes are labelled with the quantities and units of the records.  Works
with any backend (Agg in scripts, inline in notebooks).  Needs matplotlib
(Debian: python3-matplotlib).
"""

import numpy as np

from .catalogue import require
from .display import short_function
from .labelled import label, record_values

# kvr plot's colours, which stay apart for the common colour-vision
# deficiencies.
COLOURS = ("#1f5fa8", "#d95f02", "#1b9e77", "#7570b3", "#e7298a", "#66a61e",
           "#a6761d", "#444444")
PARTS = (None, "magnitude", "phase", "re", "im")


def _panels(record, db, part, beside):
    """The panels of a record's group: (what, scale) of each."""
    magnitude = ("db", "linear") if db else ("magnitude", "log")
    two_words = record.data_type in (5, 6, 7, 8)
    if not two_words:
        if part in ("phase", "im"):
            if beside:
                return [("value", "linear")]
            raise ValueError("part=%r: record %d holds real values, which "
                             "have no %s; part=\"re\" or \"magnitude\", or "
                             "none, draws them"
                             % (part, record.number, "phase" if part == "phase"
                                else "imaginary part"))
        if part == "magnitude" or db:
            return [magnitude]
        return [("value", "linear")]
    pick = {"re": [("re", "linear")], "im": [("im", "linear")],
            "phase": [("phase", "degrees")], "magnitude": [magnitude]}
    if part in pick:
        return pick[part]
    if record.data_type != 5 and not db:
        return [("re", "linear"), ("im", "linear")]
    return [magnitude, ("phase", "degrees")]


def _curve(y, what):
    if y.ndim == 2:                         # two reals a value
        y = y[:, 0] + 1j * y[:, 1] if what in ("magnitude", "db", "phase") \
            else y[:, 0 if what in ("re", "value") else 1]
        if what in ("re", "im", "value"):
            return y.astype(np.float64)
    if what in ("value", "re"):
        return np.real(y).astype(np.float64)
    if what == "im":
        return np.imag(y).astype(np.float64)
    if what == "phase":
        return np.degrees(np.angle(y))
    with np.errstate(divide="ignore"):
        m = np.abs(y).astype(np.float64)
        return 20 * np.log10(m) if what == "db" else m


def _title(what, quantity, unit, complex_values):
    if quantity == "unknown":       # as kvr plot labels such an axis
        quantity = ""
    q = quantity + ", " if quantity else ""
    u = " (%s)" % unit if unit else ""
    if what == "value":
        return label(quantity, unit) if quantity else "y"
    if what == "re":
        return q + ("real part" if complex_values else "first word") + u
    if what == "im":
        return q + ("imaginary part" if complex_values else "second word") + u
    if what == "magnitude":
        return label(quantity, unit) if quantity else "magnitude"
    if what == "db":
        return "%s (%s)" % (quantity or "magnitude",
                            "dB re 1 %s" % unit if unit else "dB")
    return "phase (°)"


def _legend(record):
    text = record.attrs["text_1"]
    return "%d: %s %s%s" % (record.number, record.response, record.reference,
                            "  " + text if text else "")


def plot(records, ax=None, db: bool = False, part: "str | None" = None):
    """Draws records (a Record or a list of them) and returns the
    matplotlib Figure.  db: magnitude in dB (20 log10 |y|) on a linear
    axis; part: "magnitude", "phase", "re" or "im" for one panel of the
    complex records.  ax: an Axes, or a sequence of them, one a panel
    (top to bottom), to draw into; by default a new figure (through
    pyplot, so that notebooks show it).  Records whose abscissas differ
    are refused (ValueError)."""
    if part not in PARTS:
        raise ValueError("part is one of magnitude, phase, re, im or None, "
                         "not %r" % (part,))
    if hasattr(records, "values") and hasattr(records, "file"):
        records = [records]
    records = list(records)
    if not records:
        raise ValueError("there are no records to plot")
    x_label = label(records[0].x_quantity.name, records[0].x_unit)
    for r in records[1:]:
        other = label(r.x_quantity.name, r.x_unit)
        if other != x_label:
            raise ValueError("records %d and %d cannot share one plot: their "
                             "abscissas are %s and %s"
                             % (records[0].number, r.number, x_label, other))
    matplotlib = require("matplotlib")
    groups = [[r for r in records if r.data_type in (5, 6, 7, 8)],
              [r for r in records if r.data_type not in (5, 6, 7, 8)]]
    groups = [g for g in groups if g]
    mixed = len(groups) > 1
    plans = [_panels(g[0], db, part, mixed) for g in groups]
    count = sum(len(p) for p in plans)
    axes = _axes(matplotlib, ax, count)
    colour = {id(r): COLOURS[i % len(COLOURS)] for i, r in enumerate(records)}
    at = 0
    for group, plan in zip(groups, plans):
        lead = group[0]
        units = {(r.y_quantity.name, r.y_unit) for r in group}
        quantity, unit = units.pop() if len(units) == 1 else ("", "")
        drawn = [record_values(r) for r in group]
        for k, (what, scale) in enumerate(plan):
            a = axes[at + k]
            for r, (x, y) in zip(group, drawn):
                a.plot(x, _curve(np.asarray(y), what), color=colour[id(r)],
                       linewidth=1.2, label=_legend(r))
            if scale == "log":
                a.set_yscale("log")
            a.set_ylabel(_title(what, quantity, unit, lead.data_type in (5, 6)))
            a.grid(True, color="#dddddd")
        span = [x for x, _ in drawn if len(x)]
        if span and ax is None:
            axes[at].set_xlim(min(float(np.nanmin(x)) for x in span),
                              max(float(np.nanmax(x)) for x in span))
        if len(group) > 1 or mixed:
            axes[at].legend(loc="upper right", fontsize="small")
        at += len(plan)
    axes[-1].set_xlabel(x_label)
    figure = axes[0].figure
    if ax is None:
        figure.suptitle(_figure_title(records))
    return figure


def _figure_title(records):
    if len(records) == 1:
        r = records[0]
        text = r.attrs["text_1"]
        return "%s%s %s %s | record %d | %s" % (
            text, " |" if text else "", r.response, r.reference, r.number,
            short_function(r.function))
    numbers = [str(r.number) for r in records]
    listed = numbers[0] if len(numbers) == 1 else \
        ", ".join(numbers[:-1]) + " and " + numbers[-1]
    return "%s | records %s" % (records[0].file.path, listed)


def _axes(matplotlib, ax, count):
    if ax is None:
        require("matplotlib.pyplot")
        import matplotlib.pyplot as plt
        height = 4.5 if count == 1 else 3.2 * count
        figure, axes = plt.subplots(count, 1, sharex=True, squeeze=False,
                                    figsize=(9, height))
        return list(axes[:, 0])
    axes = list(np.ravel(ax)) if np.ndim(ax) else [ax]
    if len(axes) != count:
        raise ValueError("this plot has %d panel%s; ax holds %d axes"
                         % (count, "" if count == 1 else "s", len(axes)))
    return axes
