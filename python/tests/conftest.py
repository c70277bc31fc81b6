"""Fixtures of the Python package's tests: the package from this tree, a
fresh directory per test, the C host program that reads and writes files
on the other side (KVR_PEER, set by CTest) and the kvr command (KVR_TOOL)."""

import os
import pathlib
import subprocess
import sys

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))

import kvrlib  # noqa: E402


@pytest.fixture
def path(tmp_path):
    """A fresh file name in the test's own directory."""
    return str(tmp_path / "test.afu")


@pytest.fixture
def peer():
    """Runs the C host program: peer("write", file) or peer("dump", file)."""
    program = os.environ.get("KVR_PEER")
    if not program:
        pytest.skip("KVR_PEER names no C host program (run through CTest)")

    def run(command, file):
        done = subprocess.run([program, command, file], capture_output=True,
                              text=True, check=False)
        assert done.returncode == 0, done.stderr
        return done.stdout
    return run


@pytest.fixture
def kvr():
    """Runs the kvr command with the arguments given; returns its output."""
    program = os.environ.get("KVR_TOOL")
    if not program:
        pytest.skip("KVR_TOOL names no kvr program (run through CTest)")

    def run(*args):
        done = subprocess.run([program, *args], capture_output=True,
                              text=True, check=False)
        assert done.returncode == 0, done.stderr
        return done.stdout
    return run


@pytest.fixture
def lib():
    return kvrlib.load()
