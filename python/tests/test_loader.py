"""The search for the shared libraries, followed for Windows and for Linux
on whichever system runs the tests."""

import pathlib

import pytest

from kvrlib import _loader


def places(existing):
    existing = {str(pathlib.PurePath(p)) for p in existing}
    return lambda p: str(pathlib.PurePath(p)) in existing


@pytest.mark.parametrize("platform, names", [
    ("win32", ["libkvrlib.dll"]),
    ("linux", ["libkvrlib.so.4", "libkvrlib.so"]),
])
def test_file_names_of_each_system(platform, names):
    assert _loader.file_names("kvrlib", platform) == names
    assert _loader.file_names("kvruff", platform)[0].startswith("libkvruff.")


def test_on_windows_the_dll_beside_the_package_comes_after_the_build_tree():
    pkg = pathlib.Path("/x/site-packages/kvrlib")
    nothing = places([])
    found, explicit = _loader.candidates("kvrlib", environ={}, package_dir=pkg,
                                         platform="win32", exists=nothing)
    assert (found, explicit) == (["libkvrlib.dll"], False)
    # In the package's folder, or beside it (where a release archive puts it).
    for where in (pkg / "libkvrlib.dll", pkg.parent / "libkvrlib.dll"):
        found, _ = _loader.candidates("kvrlib", environ={}, package_dir=pkg,
                                      platform="win32", exists=places([where]))
        assert found == [str(where), "libkvrlib.dll"]
    build = pkg.parents[1] / "build" / "libkvrlib.dll"  # a repository's build
    found, _ = _loader.candidates("kvrlib", environ={}, package_dir=pkg,
                                  platform="win32",
                                  exists=places([build, pkg / "libkvrlib.dll"]))
    assert found == [str(build), str(pkg / "libkvrlib.dll"), "libkvrlib.dll"]


def test_a_path_or_the_variable_is_used_alone():
    pkg = pathlib.Path("/x/site-packages/kvrlib")
    everything = lambda p: True  # noqa: E731
    for platform in ("win32", "linux"):
        found, explicit = _loader.candidates(
            "kvrlib", path=pathlib.PureWindowsPath(r"C:\kvr\libkvrlib.dll"),
            environ={"KVRLIB_LIBRARY": "elsewhere"}, package_dir=pkg,
            platform=platform, exists=everything)
        assert (found, explicit) == ([r"C:\kvr\libkvrlib.dll"], True)
        found, explicit = _loader.candidates(
            "kvrlib", environ={"KVRLIB_LIBRARY": r"D:\lib\libkvrlib.dll"},
            package_dir=pkg, platform=platform, exists=everything)
        assert (found, explicit) == ([r"D:\lib\libkvrlib.dll"], True)


def test_on_linux_the_installed_prefix_and_the_system_search_follow():
    pkg = pathlib.Path("/opt/kvr/lib/python3/dist-packages/kvrlib")
    so = pathlib.Path("/opt/kvr/lib/libkvrlib.so.4")
    found, _ = _loader.candidates("kvrlib", environ={}, package_dir=pkg,
                                  platform="linux", exists=places([so]),
                                  find_library=lambda stem: "libkvrlib.so.4")
    assert found == [str(so), "libkvrlib.so.4", "libkvrlib.so.4", "libkvrlib.so"]


def test_the_companions_are_looked_for_beside_the_library(tmp_path):
    dll = tmp_path / "libkvrlib.dll"
    assert _loader.beside(dll, "kvruff", "win32") == [
        str(tmp_path / "libkvruff.dll"), "libkvruff.dll"]
    assert _loader.beside(tmp_path / "libkvrlib.so", "kvrsalvage", "linux")[:2] == [
        str(tmp_path / "libkvrsalvage.so.4"), str(tmp_path / "libkvrsalvage.so")]


def test_on_windows_the_library_folder_joins_the_dll_search(tmp_path, monkeypatch):
    added, opened = [], []
    monkeypatch.setattr(_loader.os, "add_dll_directory",
                        lambda folder: added.append(folder) or object(),
                        raising=False)
    monkeypatch.setattr(_loader, "_dll_folders", {})
    dll = tmp_path / "libkvrlib.dll"
    _loader.open_library(dll, opened.append, "win32")
    _loader.open_library(str(dll), opened.append, "win32")
    assert added == [str(tmp_path)]  # once per folder
    assert opened == [str(dll), str(dll)]
    _loader.open_library("libkvrlib.dll", opened.append, "win32")
    _loader.open_library(tmp_path / "libkvrlib.so", opened.append, "linux")
    assert added == [str(tmp_path)]
