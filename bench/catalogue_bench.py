"""Catalogue and Dask speed against what this machine does without them.

For an archive of FILES files of 100 records of 1 024 complex values (kept in
the system's temporary directory and written once), at 100 files and at the
whole archive, it prints:

* the serial catalogue (kvrlib.catalogue) against the C program reading the
  same blocks: the listing and every header pair of each file in one kvrfuhf
  call (BM_ListFilesWithHeaders); target at most 1.5x;
* the peak magnitude of every record, max |values|, computed four ways:
  - "loop": the package's fastest serial loop in this process (each file
    opened, File.iter_values() over it);
  - "serial": kvrlib.dask.serial_map, what a map_records task runs; target
    at most 1.1x the loop;
  - "pool": the loop on WORKERS plain processes (a multiprocessing pool of
    the forkserver kind, started and warmed beforehand), each taking a run
    of the files;
  - "dask": kvrlib.dask.map_records on a LocalCluster of WORKERS worker
    processes (started beforehand), the collection made and computed in
    each pass; target at most 1.25x the pool;
  and the speed-up of each against the loop on one process (the pool's is
  what this machine itself reaches).

Every figure is the best of PASSES passes, the page cache warm.  --package
names another copy of the Python package to measure (an older one, say).
The exit status is 0 whatever the figures; --strict makes it 1 when a target
is missed."""

import argparse
import json
import multiprocessing
import os
import pathlib
import subprocess
import sys
import tempfile
import time

RECORDS = 100
VALUES = 1024
CATALOGUE_LIMIT = 1.5
SERIAL_LIMIT = 1.1
CLUSTER_LIMIT = 1.25


def _package_path():
    """The Python package to measure: --package, or this repository's."""
    for i, a in enumerate(sys.argv):
        if a == "--package" and i + 1 < len(sys.argv):
            return sys.argv[i + 1]
        if a.startswith("--package="):
            return a.split("=", 1)[1]
    return os.environ.get("KVR_BENCH_PACKAGE", str(
        pathlib.Path(__file__).resolve().parents[1] / "python"))


os.environ["KVR_BENCH_PACKAGE"] = _package_path()   # for the pool's processes
sys.path.insert(0, os.environ["KVR_BENCH_PACKAGE"])

import numpy as np  # noqa: E402

import kvrlib  # noqa: E402
import kvrlib.dask  # noqa: E402


def peak(values, row):
    return float(np.abs(values).max())


def loop(paths):
    """max |values| of every record of paths: the plain serial loop."""
    out = []
    for p in paths:
        with kvrlib.open(p) as f:
            for v in f.iter_values():
                out.append(float(np.abs(v).max()))
    return out


def _pool_start(library):
    kvrlib.load(library)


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


def best(passes, work, before=None):
    times = []
    for _ in range(passes):
        if before is not None:
            before()
        t0 = time.perf_counter()
        result = work()
        times.append(time.perf_counter() - t0)
    return min(times), result


def c_times(program, folder, passes):
    done = subprocess.run(
        [program, "--benchmark_format=json",
         "--benchmark_filter=BM_ListFilesWithHeaders",
         "--benchmark_repetitions=%d" % passes],
        capture_output=True, text=True, check=True,
        env=dict(os.environ, KVR_CATALOGUE_DIR=str(folder)))
    runs = {}
    for b in json.loads(done.stdout)["benchmarks"]:
        if b.get("run_type") == "iteration":
            runs.setdefault(b["run_name"], []).append(b["real_time"] / 1e3)
    return {name: min(t) for name, t in runs.items()}


def split(paths, parts):
    step = -(-len(paths) // parts)
    return [paths[i:i + step] for i in range(0, len(paths), step)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--library", help="libkvrlib.so to load")
    parser.add_argument("--c-bench", required=True,
                        help="the catalogue_bench program")
    parser.add_argument("--package", help="the Python package's folder")
    parser.add_argument("--dir", type=pathlib.Path,
                        default=pathlib.Path(tempfile.gettempdir())
                        / "kvrlib-catalogue-bench",
                        help="where the archive is kept")
    parser.add_argument("--files", type=int, default=1000)
    parser.add_argument("--workers", type=int, default=4)
    parser.add_argument("--passes", type=int, default=5)
    parser.add_argument("--strict", action="store_true")
    args = parser.parse_args()
    lib = kvrlib.load(args.library)
    os.environ["KVRLIB_LIBRARY"] = lib.path        # for the workers
    print("library: %s\npackage: %s" % (lib.path, kvrlib.__file__))
    paths = archive(args.c_bench, args.dir, args.files)
    sizes = sorted({min(100, args.files), args.files})
    c = c_times(args.c_bench, args.dir, args.passes)

    # The work of one process first, with no cluster in this process (a
    # LocalCluster runs its scheduler here, whose threads would take turns
    # with this work).
    rows = {}
    for n in sizes:
        some = paths[:n]
        kvrlib.catalogue(some)                          # warm the cache
        serial, cat = best(args.passes, lambda: kvrlib.catalogue(some))
        assert len(cat) == n * RECORDS and cat.problem.isna().all()
        one, want = best(args.passes, lambda: loop(some))
        mapped, got = best(args.passes,
                           lambda: kvrlib.dask.serial_map(peak, cat))
        assert got == want
        rows[n] = dict(cat=cat, catalogue=serial, loop=one, serial=mapped,
                       want=want)

    # The pool and the cluster are both started before any timing, and
    # their passes alternate, so that both meet the machine in the same
    # state (it is shared, and its load comes and goes).
    from dask.distributed import Client, LocalCluster
    ctx = multiprocessing.get_context("forkserver")
    with ctx.Pool(args.workers, initializer=_pool_start,
                  initargs=(lib.path,)) as pool, \
            LocalCluster(n_workers=args.workers, processes=True,
                         threads_per_worker=1, host="127.0.0.1",
                         dashboard_address="127.0.0.1:0",
                         worker_dashboard_address="127.0.0.1:0") as cluster, \
            Client(cluster) as client:
        def forgotten():
            while client.who_has():
                time.sleep(0.05)
        for n in sizes:
            cat = rows[n]["cat"]
            parts = split(paths[:n], args.workers)

            def pooled(parts=parts):
                return [v for part in pool.map(loop, parts) for v in part]

            def mapped(cat=cat):
                future = client.compute(
                    kvrlib.dask.map_records(peak, cat, meta=float))
                result = future.result()
                future.release()
                return result.tolist()
            assert pooled() == rows[n]["want"]          # processes warm
            assert mapped() == rows[n]["want"]          # workers warm
            times = {"pool": [], "dask": []}
            for _ in range(args.passes):
                times["pool"].append(best(1, pooled)[0])
                times["dask"].append(best(1, mapped, forgotten)[0])
            rows[n]["pool"] = min(times["pool"])
            rows[n]["dask"] = min(times["dask"])

    met = True
    print()
    print("%6s %10s %10s %6s | %9s %9s %6s %9s %9s %6s | %7s %7s"
          % ("files", "catalogue", "C kvrfuhf", "ratio", "loop", "serial",
             "ratio", "pool", "dask", "ratio", "x pool", "x dask"))
    for n in sizes:
        r = rows[n]
        c_list = c.get("BM_ListFilesWithHeaders/%d" % n, float("nan"))
        cat_ratio = r["catalogue"] / c_list
        serial_ratio = r["serial"] / r["loop"]
        dask_ratio = r["dask"] / r["pool"]
        met &= (cat_ratio <= CATALOGUE_LIMIT and serial_ratio <= SERIAL_LIMIT
                and (n < args.files or dask_ratio <= CLUSTER_LIMIT))
        print("%6d %7.1f ms %7.1f ms %5.2fx | %6.1f ms %6.1f ms %5.2fx "
              "%6.1f ms %6.1f ms %5.2fx | %6.2fx %6.2fx"
              % (n, r["catalogue"] * 1e3, c_list * 1e3, cat_ratio,
                 r["loop"] * 1e3, r["serial"] * 1e3, serial_ratio,
                 r["pool"] * 1e3, r["dask"] * 1e3, dask_ratio,
                 r["loop"] / r["pool"], r["loop"] / r["dask"]))
    print("targets: catalogue <= %.2fx kvrfuhf, serial_map <= %.2fx the loop, "
          "map_records on %d workers <= %.2fx %d processes at %d files: %s"
          % (CATALOGUE_LIMIT, SERIAL_LIMIT, args.workers, CLUSTER_LIMIT,
             args.workers, args.files, "met" if met else "not met"))
    return 1 if args.strict and not met else 0


if __name__ == "__main__":
    sys.exit(main())
