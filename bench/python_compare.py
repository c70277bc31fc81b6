#!/usr/bin/python3
"""Reading every value of 10 000 records of 1 024 values from Python, beside
the C benchmark of the same work (python_compare_bench).

    /usr/bin/python3 bench/python_compare.py --library BUILD/libkvrlib.so \\
        --c-bench BUILD/bench/python_compare_bench \\
        [--records-bench BUILD/bench/records_bench]

Both sides list the directory, read each record's header and its values
into a new array.  Python reads them with File.iter_values (the library's
kvrfuvn, few calls for all records) and, for comparison, with a call of
Record.values() per record.  The script prints the median and the best pass
of each and the ratio of the best passes (the least disturbed by other work
on the machine), and exits with status 1 when Python's iter_values costs more
than twice what C pays.  With --records-bench it also prints the record layer's
own read of such a file (BM_ReadAllAtKnownBlocks: the header pair and the
values at known blocks into one reused array, no listing) and the ratio to
it."""

import argparse
import json
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "python"))

import numpy as np  # noqa: E402

import kvrlib  # noqa: E402

RECORDS = 10000
VALUES = 1024
LIMIT = 2.0


def build(path):
    with kvrlib.open(path, "create") as f:
        base = np.arange(VALUES, dtype=np.float32)
        for r in range(RECORDS):
            f.write(base + r)


def read_all(f):
    total = 0.0
    for values in f.iter_values():
        total += float(values[0])
    return total


def read_each(f):
    total = 0.0
    for record in f.records():
        total += float(record.values()[0])
    return total


def python_times(path, passes, reader):
    """(median, best) seconds of a pass over every record."""
    with kvrlib.open(path) as f:
        assert len(f) == RECORDS
        reader(f)                         # warm the page cache
        times = []
        for _ in range(passes):
            t0 = time.perf_counter()
            reader(f)
            times.append(time.perf_counter() - t0)
    return statistics.median(times), min(times)


def c_times(program, passes, only="."):
    """{benchmark: (median, best)} seconds a pass, over repetitions."""
    done = subprocess.run(
        [program, "--benchmark_format=json", "--benchmark_filter=" + only,
         "--benchmark_repetitions=%d" % passes],
        capture_output=True, text=True, check=True)
    runs = {}
    for b in json.loads(done.stdout)["benchmarks"]:
        if b.get("run_type") == "iteration":
            runs.setdefault(b["run_name"], []).append(b["real_time"] / 1e3)
    return {name: (statistics.median(t), min(t)) for name, t in runs.items()}


def show(side, times, what):
    print("%-7s %6.1f ms a pass (median), best %6.1f ms  %s"
          % (side, times[0] * 1e3, times[1] * 1e3, what))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--library", help="libkvrlib.so to load")
    parser.add_argument("--c-bench", help="the python_compare_bench program")
    parser.add_argument("--records-bench", help="the records_bench program")
    parser.add_argument("--passes", type=int, default=10)
    args = parser.parse_args()
    lib = kvrlib.load(args.library)
    print("library: %s" % lib.path)
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "compare.afu")
        build(path)
        py = python_times(path, args.passes, read_all)
        each = python_times(path, args.passes, read_each)
    show("Python", py, "iter_values(): all records in few calls")
    show("Python", each, "records() and values() of each, a call a record")
    if not args.c_bench:
        return 0
    c = c_times(args.c_bench, args.passes)
    same, known = c["BM_ReadAllValues"], c["BM_ReadAllValuesKnownSize"]
    show("C", same, "BM_ReadAllValues: kvrdir, then kvrfuh and kvrfuv")
    show("C", known, "BM_ReadAllValuesKnownSize: kvrdir, then kvrfuv")
    ratio = py[1] / same[1]
    print("ratio Python / C: %.2f (medians %.2f; limit %.1f); against the C "
          "pass without header reads: %.2f"
          % (ratio, py[0] / same[0], LIMIT, py[1] / known[1]))
    print("ratio Python a call a record / C: %.2f" % (each[1] / same[1]))
    if args.records_bench:
        layer = c_times(args.records_bench, args.passes,
                        "BM_ReadAllAtKnownBlocks$")["BM_ReadAllAtKnownBlocks"]
        show("C", layer, "records_bench BM_ReadAllAtKnownBlocks")
        print("ratio Python / BM_ReadAllAtKnownBlocks: %.2f (medians %.2f)"
              % (py[1] / layer[1], py[0] / layer[0]))
    return 0 if ratio <= LIMIT else 1


if __name__ == "__main__":
    sys.exit(main())
