"""Records drawn with matplotlib (the Agg backend): Bode plots of complex
records, lines of real ones, an FRF with its coherence, the axes given."""

import numpy as np
import pytest

import kvrlib

matplotlib = pytest.importorskip("matplotlib")
matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

FRF_Y = "acceleration / excitation force"


@pytest.fixture
def records(path):
    """An FRF, its coherence and a time response, all at 17Y+ / 1Z+."""
    frf = np.array([1, 10j, -100, 0.1 - 0.1j], np.complex64)
    with kvrlib.open(path, "x") as f:
        f.write(frf, response="17Y+", reference="1Z+", function="FRF",
                x_quantity="frequency", y_quantity=FRF_Y, step=2,
                texts={"text_1": "hammer"})
        f.write(np.array([1, 0.9, 0.5, 0.7], np.float32), response="17Y+",
                reference="1Z+", function="coherence",
                x_quantity="frequency", step=2)
        f.write(np.arange(4, dtype=np.float32), response="17Y+",
                reference="1Z+", function="time response",
                x_quantity="time", y_quantity="acceleration", step=0.5)
    with kvrlib.open(path) as f:
        yield f, frf
    plt.close("all")


def lines(ax):
    return [line.get_ydata() for line in ax.get_lines()]


def test_a_complex_record_is_a_bode_plot(records):
    f, frf = records
    fig = f[1].plot()
    top, bottom = fig.axes
    assert top.get_yscale() == "log" and bottom.get_yscale() == "linear"
    assert top.get_ylabel() == FRF_Y + " (m/s²/N)"
    assert bottom.get_ylabel() == "phase (°)"
    assert bottom.get_xlabel() == "frequency (Hz)"
    np.testing.assert_allclose(lines(top)[0], np.abs(frf), rtol=1e-6)
    np.testing.assert_allclose(lines(bottom)[0], [0, 90, 180, -45], atol=1e-4)
    np.testing.assert_array_equal(top.get_lines()[0].get_xdata(), [0, 2, 4, 6])
    assert "hammer" in fig._suptitle.get_text()
    db = f[1].plot(db=True).axes[0]
    assert db.get_yscale() == "linear"
    assert db.get_ylabel() == FRF_Y + " (dB re 1 m/s²/N)"
    np.testing.assert_allclose(lines(db)[0], 20 * np.log10(np.abs(frf)),
                               rtol=1e-5)
    for part, label in (("phase", "phase (°)"),
                        ("im", FRF_Y + ", imaginary part (m/s²/N)")):
        (only,) = f[1].plot(part=part).axes
        assert only.get_ylabel() == label


def test_a_real_record_is_a_line_and_has_no_phase(records):
    f, _ = records
    (ax,) = f[3].plot().axes
    assert ax.get_yscale() == "linear"
    assert (ax.get_ylabel(), ax.get_xlabel()) == ("acceleration (m/s²)",
                                                  "time (s)")
    with pytest.raises(ValueError, match="holds real values, which have no "
                       "phase"):
        f[3].plot(part="phase")


def test_an_frf_and_its_coherence_share_the_abscissa(records):
    f, frf = records
    frf_record, coherence = f["17Y+", "1Z+", "FRF"], f["17Y+", "1Z+", "coherence"]
    fig = kvrlib.plot([frf_record, coherence])
    magnitude, phase, lower = fig.axes
    assert [len(a.get_lines()) for a in fig.axes] == [1, 1, 1]
    np.testing.assert_allclose(lines(lower)[0], [1, 0.9, 0.5, 0.7])
    assert lower.get_yscale() == "linear" and lower.get_ylabel() == "y"
    assert magnitude.get_legend() is not None and lower.get_legend() is not None
    colours = [a.get_lines()[0].get_color() for a in fig.axes]
    assert colours[0] == colours[1] != colours[2]
    assert [t.get_text() for t in lower.get_legend().get_texts()] == [
        "2: 17Y+ 1Z+"]
    # A part that real records lack is taken by the complex ones only.
    assert len(kvrlib.plot([frf_record, coherence], part="phase").axes) == 2
    with pytest.raises(ValueError, match="abscissas are frequency \\(Hz\\) "
                       "and time \\(s\\)"):
        kvrlib.plot([frf_record, f[3]])


def test_drawing_into_given_axes(records, tmp_path):
    f, _ = records
    fig, axes = plt.subplots(2, 1)
    assert f[1].plot(ax=axes) is fig
    assert all(len(a.get_lines()) == 1 for a in axes)
    with pytest.raises(ValueError, match="2 panels; ax holds 1"):
        f[1].plot(ax=axes[0])
    fig.savefig(str(tmp_path / "frf.png"))
    assert (tmp_path / "frf.png").stat().st_size > 0
