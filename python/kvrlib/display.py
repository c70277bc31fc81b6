"""How records and files show themselves: a one-line summary of what a
record measures, and HTML tables for notebooks.  Only directory entries
and headers are read, never values."""

import html

_KINDS = {5: "complex", 6: "real pairs", 7: "real pairs", 8: "real pairs",
          2: "real", 4: "real"}

# Records a file's table shows at most; the rest are counted.
TABLE_ROWS = 200


def short_function(name: str) -> str:
    """The function kind's name as a summary shows it: "FRF" for the
    frequency response function, any other name as it is."""
    return "FRF" if name == "frequency response function" else name


def number_text(value: float) -> str:
    """A number in its shortest plain form: 0, 1000, 0.5, 1.2e-05."""
    return "%.6g" % value


def value_kind(data_type: int) -> str:
    """What a value of data_type is: "complex", "real", "real pairs"."""
    return _KINDS.get(data_type, "data type %d" % data_type)


def abscissa_range(record) -> "str | None":
    """"0–1000 Hz" for evenly spaced values; None for a stored abscissa
    (known only from the values) or no values."""
    count = record.n_values
    if record.spacing != 1 or count <= 0:
        return None
    first = record.start
    last = first + (count - 1) * record.step
    unit = record.x_unit
    return "%s–%s%s" % (number_text(first), number_text(last),
                        " " + unit if unit else "")


def record_summary(record) -> str:
    """FRF 17Y+/1Z+ v1, 2048 complex, 0–1000 Hz, m/s²/N."""
    parts = ["%s %s/%s v%d" % (short_function(record.function),
                               record.response, record.reference,
                               record.version),
             "%d %s" % (record.n_values, value_kind(record.data_type))]
    span = abscissa_range(record)
    if span is not None:
        parts.append(span)
    elif record.spacing != 1:
        parts.append("uneven %s" % record.x_quantity.name)
    if record.y_unit:
        parts.append(record.y_unit)
    return ", ".join(parts)


def _plain(node, direction):
    # A node without a direction is its number alone, node 0 too.
    return "%s%s" % (node if node > 0 or not direction else "", direction)


def _table(headings, rows):
    out = ["<table>", "<thead><tr>"]
    out += ["<th>%s</th>" % html.escape(h) for h in headings]
    out.append("</tr></thead><tbody>")
    for row in rows:
        out.append("<tr>" + "".join("<td>%s</td>" % html.escape(str(c))
                                    for c in row) + "</tr>")
    out.append("</tbody></table>")
    return "".join(out)


def record_html(record) -> str:
    """The record's summary above a table of its attributes."""
    try:
        attrs = record.attrs
    except Exception as e:      # a damaged header: say so, show the entry
        return "<p><b>Record %d</b> %s/%s v%d: %s</p>" % (
            record.number, html.escape(_plain(record.node, record.direction)),
            html.escape(_plain(record.node2, record.direction2)),
            record.version, html.escape(str(e)))
    rows = [(k, "" if v is None else v) for k, v in attrs.items()
            if v not in ("", None) or k.startswith("text_")]
    return "<p><b>Record %d</b>: %s</p>%s" % (
        record.number, html.escape(record_summary(record)),
        _table(("attribute", "value"), rows))


def file_html(f) -> str:
    """The file's title, its counts and a table of its records."""
    if f.closed:
        return "<p><b>%s</b> (closed)</p>" % html.escape(f.path)
    records = f.records()
    shown = records[:TABLE_ROWS]
    try:
        if shown:
            f._read_headers(shown)
    except Exception as e:
        return "<p><b>%s</b>: %d records; %s</p>" % (
            html.escape(f.path), len(records), html.escape(str(e)))
    rows = []
    kinds = {}
    for r in shown:
        kinds[r.function] = kinds.get(r.function, 0) + 1
        span = abscissa_range(r)
        rows.append((r.number, r.response, r.reference, r.version,
                     short_function(r.function),
                     "%d %s" % (r.n_values, value_kind(r.data_type)),
                     span if span is not None else
                     ("stored" if r.spacing != 1 else ""),
                     r.x_unit, r.y_unit))
    title = f.title
    head = "<p><b>%s</b>%s: %d record%s%s</p>" % (
        html.escape(f.path), " — " + html.escape(title) if title else "",
        len(records), "" if len(records) == 1 else "s",
        "" if not kinds else " (%s)" % html.escape(", ".join(
            "%d %s" % (n, short_function(k)) for k, n in kinds.items())))
    more = "" if len(records) <= TABLE_ROWS else \
        "<p>… and %d more records</p>" % (len(records) - TABLE_ROWS)
    return head + _table(("number", "response", "reference", "version",
                          "function", "values", "abscissa", "x unit",
                          "y unit"), rows) + more

