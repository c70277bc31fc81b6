#!/usr/bin/python3
"""Reading every value of 10 000 records of 1 024 values from Python, beside
the C benchmark of the same work (python_compare_bench).

    /usr/bin/python3 bench/python_compare.py --library BUILD/libkvrlib.so \\
        --c-bench BUILD/bench/python_compare_bench

Both sides list the directory, read each record's header pair and its
values.  The script prints both times per pass and their ratio, and exits
with status 1 when Python costs more than twice what C pays."""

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
    for record in f.records():
        total += float(record.values()[0])
    return total


def python_time(path, passes):
    with kvrlib.open(path) as f:
        assert len(f) == RECORDS
        read_all(f)                       # warm the page cache
        times = []
        for _ in range(passes):
            t0 = time.perf_counter()
            read_all(f)
            times.append(time.perf_counter() - t0)
    return statistics.median(times), min(times)


def c_time(program, passes):
    done = subprocess.run(
        [program, "--benchmark_format=json",
         "--benchmark_repetitions=%d" % passes,
         "--benchmark_report_aggregates_only=true"],
        capture_output=True, text=True, check=True)
    results = {}
    for b in json.loads(done.stdout)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            results[b["run_name"]] = b["real_time"] / 1000.0   # ms to s
    return results


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--library", help="libkvrlib.so to load")
    parser.add_argument("--c-bench", help="the python_compare_bench program")
    parser.add_argument("--passes", type=int, default=10)
    args = parser.parse_args()
    lib = kvrlib.load(args.library)
    print("library: %s" % lib.path)
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "compare.afu")
        build(path)
        median, best = python_time(path, args.passes)
    print("Python: %.1f ms a pass (median of %d, best %.1f ms)"
          % (median * 1e3, args.passes, best * 1e3))
    if not args.c_bench:
        return 0
    c = c_time(args.c_bench, args.passes)
    same = c["BM_ReadAllValues"]
    known = c["BM_ReadAllValuesKnownSize"]
    print("C:      %.1f ms a pass (BM_ReadAllValues, median)" % (same * 1e3))
    print("C:      %.1f ms a pass without the header reads "
          "(BM_ReadAllValuesKnownSize)" % (known * 1e3))
    ratio = median / same
    print("ratio Python / C: %.2f (limit %.1f); against the C pass without "
          "header reads: %.2f" % (ratio, LIMIT, median / known))
    return 0 if ratio <= LIMIT else 1


if __name__ == "__main__":
    sys.exit(main())
