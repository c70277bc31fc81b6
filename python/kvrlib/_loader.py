"""Where the package finds its shared libraries, and how it opens them, on
each system: libkvrlib.so.4 on Linux, libkvrlib.dll on Windows (beside the
package, or wherever KVRLIB_LIBRARY says).

Every function takes the system and the places it looks at as arguments
with the running system's as defaults, so that the search for one system
can be followed on another.  ctypes itself stays with the calls modules,
which hand in the system's library search and the opener.
"""

import os
import pathlib
import sys

MAJOR = 4


def is_windows(platform=None):
    return (platform or sys.platform).startswith(("win", "cygwin", "msys"))


def file_names(stem, platform=None):
    """The file names of library stem ("kvrlib", "kvruff", "kvrsalvage"), the
    preferred first: lib<stem>.dll on Windows (the DLL carries no version in
    its name), lib<stem>.so.4 and lib<stem>.so elsewhere."""
    if is_windows(platform):
        return ["lib%s.dll" % stem]
    if (platform or sys.platform) == "darwin":
        return ["lib%s.%d.dylib" % (stem, MAJOR), "lib%s.dylib" % stem]
    return ["lib%s.so.%d" % (stem, MAJOR), "lib%s.so" % stem]


def _beside_installed_package(package_dir, names):
    """The library of the prefix the package was installed into:
    LIBDIR/libkvrlib.so.4 for a package in LIBDIR/python3*/..."""
    for parent in pathlib.Path(package_dir).parents:
        if parent.name.startswith("python3"):
            return [parent.parent / n for n in names]
    return []


def _first(paths, exists):
    for p in paths:
        if exists(str(p)):
            return [p]
    return []


def candidates(stem, path=None, environ=None, package_dir=None,
               platform=None, exists=os.path.exists, find_library=None):
    """Where to look for library stem, in order, and whether the first was
    asked for (a path given, or KVRLIB_LIBRARY for libkvrlib: then it is the
    only one).  Without either: the build tree of the repository, then, on
    Windows, the package's own folder and the folder that holds it (where a
    release archive puts the DLLs), else the library installed beside the
    package; then the installed library by its names."""
    environ = os.environ if environ is None else environ
    if path is not None:
        return [os.fspath(path)], True
    variable = "KVRLIB_LIBRARY" if stem == "kvrlib" else None
    if variable and environ.get(variable):
        return [environ[variable]], True
    package_dir = pathlib.Path(package_dir or pathlib.Path(__file__).resolve().parent)
    names = file_names(stem, platform)
    repository = package_dir.parents[1]
    places = _first([repository / "build" / names[-1]], exists)
    if is_windows(platform):
        places += _first([package_dir / n for n in names]
                         + [package_dir.parent / n for n in names], exists)
    else:
        places += _first(_beside_installed_package(package_dir, names), exists)
    found = [str(p) for p in places]
    if not is_windows(platform) and find_library is not None:
        installed = find_library(stem)
        if installed:
            found.append(installed)
    found.extend(names)
    return found, False


def beside(library_path, stem, platform=None):
    """The files of library stem in the folder of an opened library, the
    preferred first, then its bare names."""
    folder = pathlib.Path(library_path).resolve().parent
    names = file_names(stem, platform)
    return [str(folder / n) for n in names] + names


# The folders added to the DLL search of this process (os.add_dll_directory),
# kept open for as long as the process runs.
_dll_folders = {}


def dll_folder(candidate, platform=None):
    """The folder to add to the DLL search before opening candidate, or None:
    on Windows the folder of a candidate named with one, so that the DLLs it
    links (libkvruff.dll links libkvrlib.dll) are found beside it."""
    if not is_windows(platform):
        return None
    folder = os.path.dirname(os.fspath(candidate))
    return os.path.abspath(folder) if folder else None


def open_library(candidate, cdll, platform=None):
    """Opens candidate with cdll (ctypes.CDLL); on Windows its folder joins
    the DLL search of the process first."""
    folder = dll_folder(candidate, platform)
    if folder is not None and folder not in _dll_folders and os.path.isdir(folder):
        add = getattr(os, "add_dll_directory", None)
        if add is not None:
            _dll_folders[folder] = add(folder)
    return cdll(os.fspath(candidate))
