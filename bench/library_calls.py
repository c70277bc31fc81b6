#!/usr/bin/python3
"""Calls into libkvrlib that the Python package makes for one piece of work.

    /usr/bin/python3 bench/library_calls.py [--library BUILD/libkvrlib.so]

Counts the calls of the library's routines (every function object the
package's calls modules take from the loaded library is wrapped with a
counter) made by:

* one File.write of 1 024 real values with response and reference
  coordinates, into a file that holds 10 records;
* the catalogue of one file of 10 records, and of 100 files of 3 records
  (kvrlib.catalogue);
* opening a file of 10 records, len() and a listing (File.records()).

--catalogue N instead writes N files of 3 records, creates the file
catalogue-starts beside them, catalogues them and creates catalogue-ends, printing nothing: under
strace -f -o LOG, the system calls between those that create
the two markers are the catalogue's (bench/count_syscalls.sh counts them)."""

import argparse
import collections
import os
import pathlib
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "python"))

import numpy as np  # noqa: E402

COUNTS = collections.Counter()


def counting(name, fn):
    def call(*args):
        COUNTS[name] += 1
        return fn(*args)
    call.__name__ = name
    return call


def instrument():
    from kvrlib import _calls
    original = _calls.Library.function

    def function(self, name, argtypes, restype=None, checked=True):
        return counting(name, original(self, name, argtypes, restype, checked))

    _calls.Library.function = function


def counted(work):
    COUNTS.clear()
    work()
    return sum(COUNTS.values()), dict(COUNTS)


def make_file(kvrlib, path, records):
    with kvrlib.File(path, "w") as f:
        for i in range(records):
            f.write(np.arange(1024, dtype=np.float32), response="%dX+" % (i + 1),
                    reference="1Z+")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--library")
    parser.add_argument("--catalogue", type=int, default=0)
    args = parser.parse_args()
    instrument()
    import kvrlib
    if args.library:
        kvrlib.load(args.library)
    with tempfile.TemporaryDirectory() as d:
        if args.catalogue:
            paths = [os.path.join(d, "f%05d.afu" % i)
                     for i in range(args.catalogue)]
            for p in paths:
                make_file(kvrlib, p, 3)
            kvrlib.catalogue(paths[:1])  # the imports it needs, once
            open(os.path.join(d, "catalogue-starts"), "w").close()
            frame = kvrlib.catalogue(paths)
            open(os.path.join(d, "catalogue-ends"), "w").close()
            assert len(frame) == 3 * args.catalogue
            return
        path = os.path.join(d, "ten.afu")
        make_file(kvrlib, path, 10)
        values = np.arange(1024, dtype=np.float32)
        with kvrlib.File(path, "r+") as f:
            n, detail = counted(lambda: f.write(values, response="17Y+",
                                                reference="1Z+"))
        print("File.write: %d calls %s" % (n, detail))
        n, detail = counted(lambda: kvrlib.catalogue([path]))
        print("catalogue of one file: %d calls %s" % (n, detail))
        many = [os.path.join(d, "m%03d.afu" % i) for i in range(100)]
        for p in many:
            make_file(kvrlib, p, 3)
        n, detail = counted(lambda: kvrlib.catalogue(many))
        print("catalogue of 100 files: %d calls %s" % (n, detail))

        def listing():
            with kvrlib.File(path, "r") as f:
                len(f)
                list(f.records())
        n, detail = counted(listing)
        print("open, len and list: %d calls %s" % (n, detail))


if __name__ == "__main__":
    main()
