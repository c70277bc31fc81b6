#!/usr/bin/python3
"""Catalogues of an archive of files, and the peak of every record on a Dask
cluster, beside the C work they are measured against.

    /usr/bin/python3 bench/catalogue_bench.py --library BUILD/libkvrlib.so \\
        --c-bench BUILD/bench/catalogue_bench [--dir DIR] [--workers 4]

The archive is FILES files of 100 records of 1 024 complex values (written
once by the C program, the fastest writer, into DIR, by default a folder
under the system's temporary directory, kept for later runs).  For the first
100 files and for all of them the script measures:

* the serial catalogue (kvrlib.catalogue) against the C program opening
  every file and listing its directory (BM_OpenAndList); the target is at
  most 2x.  The C program's listing with every header pair read in one
  kvrfuhf call a file (BM_ListFilesWithHeaders) is shown beside it: it is
  what the catalogue reads, without the interpreter.
* the catalogue built on the cluster and kept there (kvrlib.dask.catalogue,
  persisted), for comparison;
* the peak magnitude of every record, max |values|, on a LocalCluster of
  WORKERS worker processes (kvrlib.dask.map_records, the collection made
  and computed in each pass) against the same work in this one process
  (kvrlib.dask.serial_map); the target is at least 3x faster.

Every figure is the best of PASSES passes, the page cache warm.  The exit
status is 0 whatever the figures; --strict makes it 1 when a target is
missed."""

import argparse
import json
import os
import pathlib
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "python"))

import numpy as np  # noqa: E402

import kvrlib  # noqa: E402
import kvrlib.dask  # noqa: E402

RECORDS = 100
VALUES = 1024
CATALOGUE_LIMIT = 2.0
SPEEDUP_TARGET = 3.0


def peak(values, row):
    return float(np.abs(values).max())


def archive(program, folder, files):
    """The first files paths of the archive in folder, written if missing."""
    folder.mkdir(parents=True, exist_ok=True)
    paths = [str(folder / ("f%05d.afu" % i)) for i in range(files)]
    if not all(os.path.exists(p) for p in paths):
        for p in paths:
            if os.path.exists(p):
                os.remove(p)
        t0 = time.perf_counter()
        subprocess.run([program, "--make-files", str(folder), str(files),
                        str(RECORDS), str(VALUES)], check=True)
        print("wrote %d files in %.1f s" % (files, time.perf_counter() - t0))
    return paths


def best(passes, work):
    times = []
    for _ in range(passes):
        t0 = time.perf_counter()
        result = work()
        times.append(time.perf_counter() - t0)
    return min(times), result


def on_cluster(client, make):
    """A work that makes a collection (make()) and computes it on the
    cluster each time: the results of a pass are released, and the
    scheduler has forgotten them, before the next pass begins (it would hand
    out held results at once)."""
    def work():
        future = client.compute(make())
        result = future.result()
        future.release()
        return result
    return work


def built_on_cluster(client, collection):
    """A work that builds collection on the workers and keeps it there (as a
    catalogue of the cluster is used), without bringing it to this
    process."""
    from dask.distributed import wait

    def work():
        kept = client.persist(collection)
        wait(kept)
        del kept
    return work


def forgotten(client):
    while client.who_has():
        time.sleep(0.05)


def best_on(client, passes, work):
    times = []
    for _ in range(passes):
        forgotten(client)
        t0 = time.perf_counter()
        result = work()
        times.append(time.perf_counter() - t0)
    return min(times), result


def c_times(program, folder, passes):
    done = subprocess.run(
        [program, "--benchmark_format=json",
         "--benchmark_repetitions=%d" % passes],
        capture_output=True, text=True, check=True,
        env=dict(os.environ, KVR_CATALOGUE_DIR=str(folder)))
    runs = {}
    for b in json.loads(done.stdout)["benchmarks"]:
        if b.get("run_type") == "iteration":
            runs.setdefault(b["run_name"], []).append(b["real_time"] / 1e3)
    return {name: min(t) for name, t in runs.items()}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--library", help="libkvrlib.so to load")
    parser.add_argument("--c-bench", required=True,
                        help="the catalogue_bench program")
    parser.add_argument("--dir", type=pathlib.Path,
                        default=pathlib.Path(tempfile.gettempdir())
                        / "kvrlib-catalogue-bench",
                        help="where the archive is kept")
    parser.add_argument("--files", type=int, default=1000)
    parser.add_argument("--workers", type=int, default=4)
    parser.add_argument("--passes", type=int, default=3)
    parser.add_argument("--strict", action="store_true")
    args = parser.parse_args()
    lib = kvrlib.load(args.library)
    os.environ["KVRLIB_LIBRARY"] = lib.path        # for the workers
    print("library: %s" % lib.path)
    paths = archive(args.c_bench, args.dir, args.files)
    sizes = sorted({min(100, args.files), args.files})
    c = c_times(args.c_bench, args.dir, args.passes)

    # The work of one process first, with no cluster in this process (a
    # LocalCluster runs its scheduler here, whose threads would take turns
    # with this work); then the same on the cluster.
    serial_rows = {}
    for n in sizes:
        some = paths[:n]
        kvrlib.catalogue(some)                          # warm the cache
        serial, cat = best(args.passes, lambda: kvrlib.catalogue(some))
        assert len(cat) == n * RECORDS and cat.problem.isna().all()
        one, peaks = best(args.passes,
                          lambda: kvrlib.dask.serial_map(peak, cat))
        serial_rows[n] = (serial, cat, one, peaks)

    from dask.distributed import Client, LocalCluster
    met = True
    rows = []
    with LocalCluster(n_workers=args.workers, processes=True,
                      threads_per_worker=1, host="127.0.0.1",
                      dashboard_address="127.0.0.1:0",
                      worker_dashboard_address="127.0.0.1:0") as cluster, \
            Client(cluster) as client:
        for n in sizes:
            serial, cat, one, peaks = serial_rows[n]
            listing = c.get("BM_OpenAndList/%d" % n)
            headers = c.get("BM_ListFilesWithHeaders/%d" % n)

            def mapped(cat=cat):
                return kvrlib.dask.map_records(peak, cat, meta=float)
            on_cluster(client, mapped)()                # workers warm
            spread, got = best_on(client, args.passes,
                                  on_cluster(client, mapped))
            assert got.tolist() == peaks
            lazy = kvrlib.dask.catalogue(paths[:n])
            on_workers, _ = best_on(client, args.passes,
                                    built_on_cluster(client, lazy))
            rows.append((n, serial, listing, headers, on_workers, one, spread))

    print()
    print("%6s %12s %10s %10s %8s %12s %12s %12s %8s"
          % ("files", "catalogue", "C list", "C +hdrs", "ratio",
             "on workers", "peak 1 proc", "peak %d proc" % args.workers,
             "speedup"))
    for n, serial, listing, headers, on_workers, one, spread in rows:
        ratio = serial / listing if listing else float("nan")
        speedup = one / spread
        met &= ratio <= CATALOGUE_LIMIT and speedup >= SPEEDUP_TARGET
        print("%6d %10.1f ms %7.1f ms %7.1f ms %7.2fx %9.1f ms %9.1f ms "
              "%9.1f ms %7.2fx"
              % (n, serial * 1e3, listing * 1e3, (headers or 0) * 1e3, ratio,
                 on_workers * 1e3, one * 1e3, spread * 1e3, speedup))
    print("targets: catalogue / C list <= %.1fx, peak speedup >= %.1fx: %s"
          % (CATALOGUE_LIMIT, SPEEDUP_TARGET, "met" if met else "not met"))
    return 1 if args.strict and not met else 0


if __name__ == "__main__":
    sys.exit(main())
