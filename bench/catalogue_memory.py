"""Time and peak memory of the catalogue and of the bulk reads, on one file
of RECORDS records of 64 values as kvr gen writes them (one text line that
repeats), at 10 000, 100 000 and 1 000 000 records.

Each measurement runs in a fresh process: the package imported and what the
work needs made first, the process's high-water mark of resident memory then
reset (/proc/self/clear_refs), the work timed, and its peak taken as the
high-water mark less the resident memory at the start ("peak rss"), and as
the highest anonymous memory (RssAnon, sampled every 2 ms) less that at the
start ("peak anon": what the work holds, without the pages of a mapped file,
which belong to the page cache).  The targets are checked on peak anon.  It prints:

* catalogue: kvrlib.catalogue of the file, the frame's size
  (memory_usage(deep=True)) and bytes a row; targets: peak at most twice the
  frame, at most 250 bytes a row, at most 1.5 s for a million rows;
* iter_values: max |values| of every record over File.iter_values();
* to_array: kvrlib.dask.to_array(catalogue) computed (threads), and its
  maxima of every record computed without the whole array;
* map_records: kvrlib.dask.map_records(max |values|) computed (threads),
  and map_records_1 the same by one thread (scheduler="sync");
  targets for these: at most 64 MiB beyond their results.

The files are made in a temporary folder (--dir) and removed at the end
unless --keep is given; the one of a million records takes about 1.6 GB.
--package names another copy of the Python package to measure.  The exit
status is 0 whatever the figures; --strict makes it 1 when a target is
missed."""

import argparse
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

SIZES = (10_000, 100_000, 1_000_000)
VALUES = 64
MIB = 1 << 20
FRAME_FACTOR = 2.0
ROW_BYTES = 250
MILLION_SECONDS = 1.5
BEYOND = 64 * MIB
WORKS = ("catalogue", "iter_values", "to_array", "to_array_max",
         "map_records", "map_records_1")


def _status_kib(field):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    raise RuntimeError("no %s in /proc/self/status" % field)


def child(work, path, library, package):
    """Runs one work in this process and prints its figures as JSON."""
    sys.path.insert(0, package)
    import numpy as np
    import kvrlib
    import kvrlib.dask
    import pandas  # noqa: F401
    import dask.array  # noqa: F401
    kvrlib.load(library)
    cat = None
    # Only the works that take a catalogue make one first (the memory it
    # frees would otherwise be reused by the work, and hide its peak).
    if work not in ("catalogue", "iter_values"):
        cat = kvrlib.catalogue(path)[["path", "record", "n_values",
                                      "data_type", "problem"]]

    def peak(values, row):
        return float(np.abs(values).max())

    def run():
        if work == "catalogue":
            return kvrlib.catalogue(path)
        if work == "iter_values":
            with kvrlib.open(path) as f:
                return [float(np.abs(v).max()) for v in f.iter_values()]
        if work == "to_array":
            return kvrlib.dask.to_array(cat).compute(scheduler="threads")
        if work == "to_array_max":
            return abs(kvrlib.dask.to_array(cat)).max(axis=1).compute(
                scheduler="threads")
        return kvrlib.dask.map_records(peak, cat, meta=float).compute(
            scheduler="sync" if work == "map_records_1" else "threads")

    import threading
    anon = {"high": _status_kib("RssAnon"), "done": False}

    def sample():
        # The anonymous memory alone: the library reads a file opened for
        # reading through a mapping, whose pages are the page cache's (and
        # count in VmHWM when touched).
        while not anon["done"]:
            anon["high"] = max(anon["high"], _status_kib("RssAnon"))
            time.sleep(0.002)
    sampler = threading.Thread(target=sample)
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")
    start = _status_kib("VmRSS")
    anon_start = _status_kib("RssAnon")
    sampler.start()
    t0 = time.perf_counter()
    result = run()
    seconds = time.perf_counter() - t0
    high = _status_kib("VmHWM")
    anon["done"] = True
    sampler.join()
    anon_peak = max(anon["high"], _status_kib("RssAnon")) - anon_start
    if work == "catalogue":
        size = int(result.memory_usage(deep=True).sum())
    elif isinstance(result, list):
        size = sys.getsizeof(result) + 24 * len(result)
    elif hasattr(result, "memory_usage"):
        size = int(result.memory_usage(deep=True))
    else:
        size = int(result.nbytes)
    print(json.dumps({"seconds": seconds, "rss": high - start,
                      "peak": anon_peak,
                      "result": size, "rows": len(result)}))


def measure(work, path, library, package):
    done = subprocess.run(
        [sys.executable, __file__, "--child", work, path, "--library",
         library, "--package", package],
        capture_output=True, text=True)
    if done.returncode:
        sys.stderr.write(done.stderr)
        raise SystemExit("%s failed" % work)
    return json.loads(done.stdout.strip().splitlines()[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--library", help="libkvrlib.so to load")
    parser.add_argument("--kvr", help="the kvr program (required)")
    parser.add_argument("--package", default=str(
        pathlib.Path(__file__).resolve().parents[1] / "python"))
    parser.add_argument("--dir", type=pathlib.Path, default=None)
    parser.add_argument("--keep", action="store_true",
                        help="leave the files (and reuse them next time)")
    parser.add_argument("--sizes", type=int, nargs="+", default=list(SIZES))
    parser.add_argument("--works", nargs="+", default=list(WORKS),
                        choices=WORKS)
    parser.add_argument("--passes", type=int, default=1)
    parser.add_argument("--strict", action="store_true")
    parser.add_argument("--child", nargs=2, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        child(args.child[0], args.child[1], args.library, args.package)
        return 0
    if not args.kvr:
        parser.error("--kvr names the kvr program")
    sys.path.insert(0, args.package)
    import kvrlib
    library = kvrlib.load(args.library).path
    folder = args.dir or pathlib.Path(tempfile.mkdtemp(prefix="kvr-memory-"))
    folder.mkdir(parents=True, exist_ok=True)
    print("library: %s\npackage: %s\nfiles in %s" % (library, args.package,
                                                     folder))
    met = True
    try:
        print("%9s %-13s %9s %10s %10s %10s %8s  %s" % (
            "records", "work", "time", "peak anon", "peak rss", "result",
            "B/row", "targets (on the anonymous peak)"))
        for n in args.sizes:
            path = str(folder / ("gen%d.afu" % n))
            if not os.path.exists(path):
                subprocess.run([args.kvr, "gen", path, "--signal", "sine",
                                "--dt", "0.001", "--f0", "1", "--f1", "100",
                                "--count", str(VALUES), "--records", str(n),
                                "--text", "sweep 1 Hz to 100 Hz, run 7"],
                               check=True, stdout=subprocess.DEVNULL)
            for work in args.works:
                runs = [measure(work, path, library, args.package)
                        for _ in range(args.passes)]
                r = min(runs, key=lambda r: r["seconds"])
                per_row = r["result"] / max(r["rows"], 1)
                if work == "catalogue":
                    ok = (r["peak"] <= FRAME_FACTOR * r["result"]
                          and per_row <= ROW_BYTES
                          and (n < 1_000_000 or r["seconds"] <= MILLION_SECONDS))
                    target = "peak <= %.0fx frame, <= %d B/row%s" % (
                        FRAME_FACTOR, ROW_BYTES,
                        ", <= %.1f s" % MILLION_SECONDS
                        if n >= 1_000_000 else "")
                else:
                    ok = r["peak"] - r["result"] <= BEYOND
                    target = "peak - result = %.1f MiB <= 64 MiB" % (
                        (r["peak"] - r["result"]) / MIB)
                met &= ok
                print("%9d %-13s %7.3f s %6.1f MiB %6.1f MiB %6.1f MiB %8.1f  "
                      "%s: %s"
                      % (n, work, r["seconds"], r["peak"] / MIB,
                         r["rss"] / MIB, r["result"] / MIB, per_row, target,
                         "met" if ok else "NOT MET"), flush=True)
    finally:
        if not args.keep:
            shutil.rmtree(folder, ignore_errors=True)
    print("targets: %s" % ("met" if met else "not met"))
    return 1 if args.strict and not met else 0


if __name__ == "__main__":
    sys.exit(main())
