"""Records as labelled arrays (pandas, xarray), the kvr backend of xarray
(lazy: its reads are counted through the many-record read), its layouts
and filters, several files at once, and netCDF files written from it."""

import os
import pickle
import subprocess
import sys

import numpy as np
import pytest

import kvrlib

pd = pytest.importorskip("pandas")
xr = pytest.importorskip("xarray")
import kvrlib.xarray as kx  # noqa: E402

ENGINE = kx.KvrBackendEntrypoint
FRF = "frequency response function"
FRF_Y = "acceleration / excitation force"


def write_run(path, scale=1.0):
    """A small test: FRFs of 2 responses by 2 references (17Y+/2Z+ missing,
    17Y+/1Z+ in two versions), the coherence of each FRF and one time
    response, so that the records are of three layouts.  Value i of an FRF
    is scale * (number + i*1j)."""
    frf = dict(function="FRF", x_quantity="frequency", y_quantity=FRF_Y,
               step=0.5, start=0)
    with kvrlib.open(path, "w") as f:
        f.title = "run"
        for resp, ref in (("17Y+", "1Z+"), ("3X+", "1Z+"), ("3X+", "2Z+"),
                          ("17Y+", "1Z+")):
            n = len(f) + 1
            f.write(scale * (n + 1j * np.arange(16)).astype(np.complex64),
                    response=resp, reference=ref, texts={"text_1": "run %d" % n},
                    **frf)
        f.write(np.linspace(0, 1, 16, dtype=np.float32), response="3X+",
                reference="1Z+", function="coherence",
                x_quantity="frequency", step=0.5)
        f.write(np.arange(32, dtype=np.float32), response="3X+",
                reference="1Z+", function="time response",
                x_quantity="time", y_quantity="acceleration", step=1e-3)
    return path


@pytest.fixture
def run(path):
    return write_run(path)


@pytest.fixture
def reads(monkeypatch):
    """The records each many-record read of any file reads, in order."""
    seen = []
    real = kvrlib.File._read_many

    def counting(self, numbers, firsts, room, abscissa):
        seen.append([int(n) for n in numbers])
        return real(self, numbers, firsts, room, abscissa)
    monkeypatch.setattr(kvrlib.File, "_read_many", counting)
    return seen


def test_a_record_as_series_and_data_array(run):
    with kvrlib.open(run) as f:
        frf, time = f[1], f[6]
        s = frf.to_pandas()
        assert s.index.name == "frequency (Hz)"
        assert s.name == FRF_Y + " (m/s²/N)"
        np.testing.assert_array_equal(s.index, np.arange(16) * 0.5)
        np.testing.assert_array_equal(s.to_numpy(), frf.values())
        assert time.to_pandas().index.name == "time (s)"
        a = frf.to_xarray()
        assert a.dims == ("frequency",) and a.dtype == np.complex64
        assert a.frequency.attrs == {"long_name": "frequency", "units": "Hz"}
        assert a.attrs["units"] == "m/s²/N" and a.attrs["long_name"] == FRF_Y
        for name in ("number", "response", "reference", "version", "function",
                     "text_1"):
            assert a.attrs[name] == frf.attrs[name], name
        assert a.attrs["created"] == frf.created.isoformat()
        assert "text_2" not in a.attrs          # blank texts are left out
        t = time.to_xarray()
        assert t.dims == ("time",) and float(t.time[1]) == pytest.approx(1e-3)


def test_records_of_one_abscissa_stack_and_others_are_refused(run, tmp_path):
    with kvrlib.open(run) as f:
        a = f.to_xarray(function="FRF")
        assert a.dims == ("record", "frequency") and a.shape == (4, 16)
        assert a.number.values.tolist() == [1, 2, 3, 4]
        assert a.response.values.tolist() == ["17Y+", "3X+", "3X+", "17Y+"]
        np.testing.assert_array_equal(a.values[3], f[4].values())
        assert f.to_xarray(function=4, version="highest").number.values \
            .tolist() == [2, 3, 4]
        assert f.to_xarray([4, 1]).number.values.tolist() == [4, 1]
        with pytest.raises(ValueError, match=r"choose with function= \(FRF, "
                           r"coherence, time response\)"):
            f.to_xarray()
        with pytest.raises(ValueError, match="choose with function="):
            f.to_xarray(response="3X+", reference="1Z+")
    other = write_run(str(tmp_path / "b.afu"), scale=2)
    cat = kvrlib.catalogue([run, other])
    frfs = cat[cat.function == FRF]
    both = kvrlib.to_xarray(frfs)
    assert both.shape == (8, 16)
    assert both.path.values.tolist() == [run] * 4 + [other] * 4
    np.testing.assert_array_equal(both.values[4:], 2 * both.values[:4])


def test_opening_reads_no_values_and_a_selection_only_its_records(run,
                                                                  reads):
    ds = xr.open_dataset(run, engine=ENGINE, function="FRF")
    assert reads == []
    assert ds.data.shape == (4, 16) and ds.data.dtype == np.complex64
    assert ds.number.values.tolist() == [1, 2, 3, 4]     # from the headers
    assert reads == []
    picked = ds.data.isel(record=2, frequency=slice(3, 5)).values
    assert reads == [[3]]
    np.testing.assert_array_equal(picked, 3 + 1j * np.arange(3, 5))
    reads.clear()
    band = ds.data.sel(frequency=slice(1, 2)).where(
        ds.response == "17Y+", drop=True)
    assert band.shape == (2, 3) and reads == [[1, 4]]
    reads.clear()
    ds.data.load()
    assert reads == [[1, 2, 3, 4]]


def test_a_lazy_dataset_pickles_and_reads_in_another_process(run, reads):
    ds = xr.open_dataset(run, engine=ENGINE, function="FRF")
    copy = pickle.loads(pickle.dumps(ds))
    assert reads == []                      # pickled without its values
    np.testing.assert_array_equal(copy.data.values[1:3, :2],
                                  ds.data.values[1:3, :2])
    code = ("import pickle, sys; ds = pickle.load(sys.stdin.buffer); "
            "print(complex(ds.data[1, 2]))")
    done = subprocess.run([sys.executable, "-c", code],
                          input=pickle.dumps(ds), capture_output=True,
                          env=dict(os.environ, PYTHONPATH=os.path.dirname(
                              os.path.dirname(kvrlib.__file__))),
                          check=False)
    assert done.returncode == 0, done.stderr.decode()
    assert complex(done.stdout.decode()) == 2 + 2j


def test_the_matrix_layout(run, reads, tmp_path):
    m = xr.open_dataset(run, engine=ENGINE, layout="matrix", function="FRF")
    assert reads == []
    assert m.data.dims == ("response", "reference", "frequency")
    assert m.response.values.tolist() == ["3X+", "17Y+"]   # by node
    assert m.reference.values.tolist() == ["1Z+", "2Z+"]
    values = m.data.values
    assert np.isnan(values[1, 1]).all()                 # 17Y+/2Z+: none
    assert values[1, 0, 0] == 4 and m.version.values[1, 0] == 2  # highest
    assert m.number.values.tolist() == [[2, 3], [4, 0]]
    assert reads == [[2, 3, 4]]
    first = xr.open_dataset(run, engine=ENGINE, layout="matrix",
                            function="FRF", version=1)
    assert first.data.values[1, 0, 0] == 1
    # Two kinds of one layout at one pair: the cell is not the matrix's to
    # choose.
    two = str(tmp_path / "two.afu")
    with kvrlib.open(two, "w") as f:
        for kind in ("FRF", "cross spectrum"):
            f.write(np.ones(16, np.complex64), response="3X+",
                    reference="1Z+", function=kind)
    with pytest.raises(ValueError, match="are both at 3X\\+ / 1Z\\+: choose "
                       "one with function= or version="):
        xr.open_dataset(two, engine=ENGINE, layout="matrix")


@pytest.mark.parametrize("filters, numbers", [
    (dict(function="FRF", response="3X+"), [2, 3]),
    (dict(function=4, reference="1Z+", version="lowest"), [1, 2]),
    (dict(function="FRF", version=2), [4]),
    (dict(function="coherence"), [5]),
    (dict(reference="2Z+"), [3]),
])
def test_filters_choose_the_records(run, filters, numbers):
    ds = xr.open_dataset(run, engine=ENGINE, **filters)
    assert ds.number.values.tolist() == numbers


def test_many_files_stack_along_the_file_or_the_record_dimension(run,
                                                                 tmp_path):
    other = write_run(str(tmp_path / "b.afu"), scale=3)
    m = xr.open_mfdataset([run, other], engine=ENGINE, layout="matrix",
                          function="FRF", combine="nested", concat_dim="file")
    assert m.data.dims == ("file", "response", "reference", "frequency")
    assert m.file.values.tolist() == [run, other]
    np.testing.assert_array_equal(m.data.values[1], 3 * m.data.values[0])
    r = xr.open_mfdataset([run, other], engine=ENGINE, function="FRF",
                          combine="nested", concat_dim="record")
    assert r.data.shape == (8, 16)
    assert r.file.values.tolist() == [run] * 4 + [other] * 4


def test_a_dataset_written_to_netcdf_reads_back_equal(run, tmp_path):
    pytest.importorskip("netCDF4")
    real = xr.open_dataset(run, engine=ENGINE, function="time response").load()
    target = str(tmp_path / "real.nc")
    real.to_netcdf(target, engine="netcdf4")
    with xr.open_dataset(target, engine="netcdf4") as back:
        xr.testing.assert_identical(back.load(), real)
    pytest.importorskip("h5netcdf")
    frf = xr.open_dataset(run, engine=ENGINE, layout="matrix",
                          function="FRF").load()
    frf.data.attrs.update(kvrlib.open(run)[1].to_xarray().attrs)
    target = str(tmp_path / "frf.h5")
    frf.to_netcdf(target, engine="h5netcdf", invalid_netcdf=True)
    with xr.open_dataset(target, engine="h5netcdf") as back:
        xr.testing.assert_identical(back.load(), frf)


def test_the_package_works_without_the_optional_packages(run):
    code = """if True:
        import sys
        for name in ("xarray", "matplotlib", "pandas"):
            sys.modules[name] = None
        import kvrlib
        with kvrlib.open(%r) as f:
            rec = f[1]
            assert len(rec.values()) == 16 and "FRF" in repr(rec)
            for call, package in ((rec.to_xarray, "python3-xarray"),
                                  (rec.plot, "python3-matplotlib"),
                                  (rec.to_pandas, "python3-pandas")):
                try:
                    call()
                except ImportError as e:
                    assert package in str(e), e
                else:
                    raise AssertionError(call)
        print("ok")
    """ % run
    done = subprocess.run([sys.executable, "-c", code], capture_output=True,
                          text=True, check=False,
                          env=dict(os.environ, PYTHONPATH=os.path.dirname(
                              os.path.dirname(kvrlib.__file__))))
    assert done.returncode == 0, done.stderr
    assert done.stdout == "ok\n"


def test_a_stored_abscissa_is_the_coordinate_and_must_be_shared(path):
    x = np.array([1, 2, 4, 8], np.float32)
    with kvrlib.open(path, "w") as f:
        f.write(np.ones(4, np.float32), abscissa=x, x_quantity="frequency")
        f.write(np.full(4, 2, np.float32), abscissa=x, x_quantity="frequency")
        f.write(np.full(4, 3, np.float32), abscissa=x + 1,
                x_quantity="frequency")
    ds = xr.open_dataset(path, engine=ENGINE)
    np.testing.assert_array_equal(ds.frequency.values, x)
    np.testing.assert_array_equal(ds.data[:2].values, [[1] * 4, [2] * 4])
    with pytest.raises(ValueError, match="record 3 stores another abscissa"):
        ds.data.values


def test_kvrlib_xarray_is_reached_from_the_package(run):
    import importlib
    package = importlib.import_module("kvrlib")
    assert package.xarray.KvrBackendEntrypoint is ENGINE
    assert ENGINE().guess_can_open(run)
    assert not ENGINE().guess_can_open("run.nc")


@pytest.mark.parametrize("word, value, problem", [
    (14, 1 << 30, "the header asks for 1073741824 values"),   # count
    (14, -5, "the header asks for -5 values"),
])
def test_a_damaged_header_sizes_no_array(run, word, value, problem):
    with kvrlib.open(run) as f:
        first = f[2].first_block
    data = bytearray(open(run, "rb").read())
    at = (first - 1) * 512 + (word - 1) * 4
    data[at:at + 4] = np.int32(value).tobytes()
    open(run, "wb").write(bytes(data))
    with pytest.raises(kvrlib.DamagedFile, match=problem):
        xr.open_dataset(run, engine=ENGINE, function="FRF")
    with kvrlib.open(run) as f, \
            pytest.raises(kvrlib.DamagedFile, match=problem):
        f.to_xarray(function="FRF")


def test_an_entry_past_the_end_of_the_file_sizes_no_array(run):
    from test_catalogue import damage_record_entry
    damage_record_entry(run, 2, 1 << 20)
    with pytest.raises(kvrlib.DamagedFile):
        xr.open_dataset(run, engine=ENGINE, function="FRF")
