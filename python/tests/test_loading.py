"""Finding the library: a path given, KVRLIB_LIBRARY, the build tree."""

import os
import pathlib
import subprocess
import sys

import pytest

import kvrlib

PACKAGE_ROOT = pathlib.Path(__file__).resolve().parents[1]


def run_python(code, env):
    env = dict(env, PYTHONPATH=str(PACKAGE_ROOT))
    done = subprocess.run([sys.executable, "-c", code], env=env,
                          capture_output=True, text=True, check=False)
    return done.returncode, done.stdout.strip(), done.stderr


def environment(**changes):
    env = {k: v for k, v in os.environ.items() if k != "KVRLIB_LIBRARY"}
    env.update(changes)
    return env


def test_one_library_per_process(lib):
    assert kvrlib.load() is lib and kvrlib.load(lib.path) is lib
    assert lib.version == (4, 0, 7)
    with pytest.raises(RuntimeError, match="already loaded"):
        kvrlib.load("/elsewhere/libkvrlib.so")


def test_a_path_given_is_used_alone(lib):
    code, _, err = run_python("import kvrlib; kvrlib.load()",
                              environment(KVRLIB_LIBRARY="/no/such/libkvrlib.so"))
    assert code != 0 and "/no/such/libkvrlib.so" in err
    assert "Name the library with the KVRLIB_LIBRARY environment" in err
    code, out, _ = run_python(
        "import kvrlib; print(kvrlib.load(%r).path)" % lib.path,
        environment(KVRLIB_LIBRARY="/no/such/libkvrlib.so"))
    assert code == 0 and out == lib.path


def test_without_a_path_the_build_tree_comes_first():
    build = PACKAGE_ROOT.parent / "build" / "libkvrlib.so"
    if not build.exists():
        pytest.skip("no build/libkvrlib.so in this tree")
    code, out, err = run_python("import kvrlib; print(kvrlib.load().path)",
                                environment())
    assert code == 0, err
    assert out == str(build)
