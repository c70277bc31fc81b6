"""How records and files show themselves: a repr that says what a record
measures, and HTML tables for notebooks, read from the headers only."""

import numpy as np
import pytest

import kvrlib


@pytest.fixture
def measured(path):
    with kvrlib.open(path, "w") as f:
        f.title = "hammer <test> & run"
        f.write(np.ones(2048, np.complex64), response="17Y+", reference="1Z+",
                function="FRF", x_quantity="frequency",
                y_quantity="acceleration / excitation force",
                start=0, step=1000 / 2047)
        f.write(np.ones(8, np.float32), response="3X+", reference="1Z+",
                function="time response", x_quantity="time",
                y_quantity="acceleration", step=1e-3,
                texts={"text_1": "<b>tap</b>"})
        f.write(np.ones((4, 2), np.float32), response="4X+", reference="1Z+")
        f.write(np.ones(3, np.float32), abscissa=[1, 2, 5],
                x_quantity="frequency")
    return path


@pytest.mark.parametrize("number, shown", [
    (1, "<Record 1: FRF 17Y+/1Z+ v1, 2048 complex, 0–1000 Hz, m/s²/N>"),
    (2, "<Record 2: time response 3X+/1Z+ v1, 8 real, 0–0.007 s, m/s²>"),
    (3, "<Record 3: time response 4X+/1Z+ v1, 4 real pairs, 0–3 s>"),
    (4, "<Record 4: time response 1X+/1X+ v1, 3 real, uneven frequency>"),
])
def test_repr_says_what_a_record_measures(measured, number, shown):
    with kvrlib.open(measured) as f:
        assert repr(f[number]) == shown


def test_repr_of_a_record_whose_file_is_closed_shows_its_entry(measured):
    with kvrlib.open(measured) as f:
        record = f[2]
    assert repr(record) == "<Record 2: 3X+/1Z+ v1, 3 blocks>"


def test_html_of_a_file_and_a_record(measured, monkeypatch):
    with kvrlib.open(measured) as f:
        page = f._repr_html_()
        assert "hammer &lt;test&gt; &amp; run" in page      # escaped
        assert "4 records (1 FRF, 3 time response)" in page
        for cell in ("<td>17Y+</td>", "<td>0–1000 Hz</td>",
                     "<td>2048 complex</td>", "<td>m/s²/N</td>",
                     "<td>stored</td>"):
            assert cell in page, cell
        record = f[2]._repr_html_()
        assert "time response 3X+/1Z+ v1" in record
        assert "<td>text_1</td><td>&lt;b&gt;tap&lt;/b&gt;</td>" in record
        # A long directory shows its first rows and counts the rest.
        monkeypatch.setattr("kvrlib.display.TABLE_ROWS", 2)
        short = f._repr_html_()
        assert short.count("<tr><td>") == 2 and "2 more records" in short
    assert "(closed)" in f._repr_html_()
