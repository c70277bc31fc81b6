#!/usr/bin/python3
"""The rate of kvrlib.uff.read_sets (UFF data sets into dicts of numpy
arrays) beside the converter's import (UFF into a KVR file), for ASCII and
58b files.

    KVRLIB_LIBRARY=BUILD/libkvrlib.so PYTHONPATH=python \\
        /usr/bin/python3 bench/uff_sets_bench.py [--sets 200] [--values 20000]

The file holds SETS data sets 58 of VALUES complex values, evenly spaced,
written by kvrlib.uff.write_sets: ASCII with 13 digits (ordinate type 6),
and 58b of the same numbers.  Every figure is the best of PASSES passes
with the page cache warm, in MB of the file a second.  The exit status is 0
whatever the figures."""

import argparse
import os
import tempfile
import time

import numpy as np

import kvrlib.uff


def best(passes, work):
    times = []
    for _ in range(passes):
        t = time.perf_counter()
        work()
        times.append(time.perf_counter() - t)
    return min(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sets", type=int, default=200)
    parser.add_argument("--values", type=int, default=20000)
    parser.add_argument("--passes", type=int, default=3)
    args = parser.parse_args()
    rng = np.random.default_rng(7)
    sets = []
    for i in range(args.sets):
        data = (rng.standard_normal(args.values)
                + 1j * rng.standard_normal(args.values)).astype(np.complex64)
        sets.append({"type": 58, "id1": "FRF %d" % i, "func_type": 4,
                     "rsp_node": i + 1, "rsp_dir": 3, "ref_node": 1, "ref_dir": 3,
                     "ord_data_type": 6, "abscissa_spacing": 1,
                     "abscissa_min": 0.0, "abscissa_inc": 0.5,
                     "abscissa_spec_data_type": 18, "ordinate_spec_data_type": 12,
                     "orddenom_spec_data_type": 13, "data": data.astype(np.complex128)})
    with tempfile.TemporaryDirectory() as tmp:
        for name, binary in (("ASCII", False), ("58b", True)):
            path = os.path.join(tmp, "bench.uff")
            kvrlib.uff.write_sets(path, sets, binary=binary)
            size = os.path.getsize(path) / 1e6
            read = best(args.passes, lambda: kvrlib.uff.read_sets(path))

            def do_import():
                out = os.path.join(tmp, "bench.afu")
                if os.path.exists(out):
                    os.remove(out)
                kvrlib.uff.import_file(path, out)
            imported = best(args.passes, do_import)
            print("%-5s %7.1f MB: read_sets %7.1f MB/s, import %7.1f MB/s"
                  % (name, size, size / read, size / imported))


if __name__ == "__main__":
    main()
