"""The package as users get it: installed with pip, its version, the
README's example, and the catalogue of a file."""

import datetime
import importlib.util
import os
import pathlib
import re
import shutil
import subprocess
import sys

import numpy as np
import pytest

import kvrlib

PACKAGE_ROOT = pathlib.Path(__file__).resolve().parents[1]
REPOSITORY = PACKAGE_ROOT.parent


def _run(args, env=None, cwd=None):
    done = subprocess.run(args, env=env, cwd=cwd, capture_output=True,
                          text=True, check=False)
    assert done.returncode == 0, done.stdout + done.stderr
    return done.stdout


def test_the_version_is_the_library_s_and_the_distribution_s(lib):
    assert kvrlib.__version__ == "%d.%d.%d" % lib.version
    declared = re.search(r'^version = "([^"]+)"',
                         (PACKAGE_ROOT / "pyproject.toml").read_text(), re.M)
    assert declared.group(1) == kvrlib.__version__


def test_pip_installs_the_package_without_the_network(tmp_path, lib):
    for needed in ("pip", "setuptools"):
        if importlib.util.find_spec(needed) is None:
            pytest.skip("no %s for this interpreter" % needed)
    source = tmp_path / "source"       # pip builds in the tree it is given
    shutil.copytree(PACKAGE_ROOT, source,
                    ignore=shutil.ignore_patterns("__pycache__", "tests"))
    target = tmp_path / "site"
    env = dict(os.environ, PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1")
    _run([sys.executable, "-m", "pip", "install", "--no-build-isolation",
          "--no-deps", "--no-index", "--target", str(target), str(source)],
         env=env)
    assert (target / "kvrlib" / "py.typed").exists()
    code = ("import kvrlib, numpy; f = kvrlib.open('t.afu', 'w'); "
            "f.write(numpy.ones(3)); f.close(); "
            "print(kvrlib.__file__, kvrlib.__version__, "
            "len(kvrlib.open('t.afu')))")
    out = _run([sys.executable, "-c", code], cwd=tmp_path,
               env=dict(os.environ, PYTHONPATH=str(target),
                        KVRLIB_LIBRARY=lib.path))
    where, version, records = out.split()
    assert pathlib.Path(where).parent == target / "kvrlib"
    assert (version, records) == (kvrlib.__version__, "1")
    if importlib.util.find_spec("xarray") is not None:
        # The installed package registers its xarray backend by name.
        code = ("import xarray; ds = xarray.open_dataset('t.afu', "
                "engine='kvr'); print(ds.data.shape, ds.data.values.sum())")
        out = _run([sys.executable, "-c", code], cwd=tmp_path,
                   env=dict(os.environ, PYTHONPATH=str(target),
                            KVRLIB_LIBRARY=lib.path))
        assert out.split() == ["(1,", "3)", "3.0"]


def _readme_example(mark="python example"):
    readme = (REPOSITORY / "README.md").read_text()
    block = re.search(r"<!-- %s[^\n]*\n```python\n(.*?)\n```" % mark,
                      readme, re.S)
    assert block, "the README has no marked %s" % mark
    return block.group(1)


def _tree():
    """Every path of the source tree but the build folders and git's."""
    found = set()
    for top, folders, files in os.walk(REPOSITORY):
        folders[:] = [d for d in folders
                      if not (d.startswith("build") or d == ".git")]
        found.update(os.path.join(top, name) for name in files + folders)
    return found


def test_the_readme_example_runs_twice_and_leaves_nothing(lib):
    code = _readme_example()
    env = dict(os.environ, PYTHONDONTWRITEBYTECODE="1", PYTHONPATH="python",
               KVRLIB_LIBRARY=lib.path)
    before = _tree()
    outputs = [_run([sys.executable, "-c", code], env=env, cwd=REPOSITORY)
               for _ in range(2)]
    assert outputs[0] == outputs[1] and outputs[0].startswith("1 1234X+ ")
    assert _tree() == before


def test_the_readme_notebook_example_prints_what_the_readme_shows(lib):
    for needed in ("xarray", "matplotlib", "pandas"):
        pytest.importorskip(needed)
    code = _readme_example("notebook example")
    shown = re.search(r"<!-- notebook example.*?```python\n.*?\n```\n\n"
                      r"It prints:\n\n```text\n(.*?)```",
                      (REPOSITORY / "README.md").read_text(), re.S)
    assert shown, "the README shows no output of its notebook example"
    env = dict(os.environ, PYTHONDONTWRITEBYTECODE="1", PYTHONPATH="python",
               KVRLIB_LIBRARY=lib.path, MPLBACKEND="Agg")
    before = _tree()
    out = _run([sys.executable, "-c", code], env=env, cwd=REPOSITORY)
    assert out == shown.group(1)
    assert _tree() == before


def test_the_catalogue_of_a_file(path):
    pd = pytest.importorskip("pandas")
    with kvrlib.open(path, "x") as f:
        assert list(f.catalogue().columns)[:3] == ["number", "response",
                                                   "reference"]
        assert len(f.catalogue()) == 0
        f.write(np.ones(8, np.complex64), response="17Y+", reference="1Z+",
                function="FRF", x_quantity="frequency",
                y_quantity="acceleration / excitation force", step=0.5)
        f.write(np.ones(4, np.float32), response="3x+", reference="1Z+",
                texts={"text_1": "run 7"})
        cat = f.catalogue()
    assert list(cat["number"]) == [1, 2]
    assert list(cat["response"]) == ["17Y+", "3X+"]
    first = cat.iloc[0]
    assert (first.function, first.x_unit, first.y_unit, first.step) == (
        "frequency response function", "Hz", "m/s²/N", 0.5)
    assert cat["text_1"].iloc[1] == "run 7"
    assert pd.api.types.is_datetime64_any_dtype(cat["written"])
    age = datetime.datetime.now() - cat["written"].iloc[0].to_pydatetime()
    assert abs(age.total_seconds()) < 3600
