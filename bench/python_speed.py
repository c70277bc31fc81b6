#!/usr/bin/python3
"""The Python package's hot paths beside the library's own batch calls and
beside h5py, on 10 000 records of 1 024 complex values.

    /usr/bin/python3 bench/python_speed.py --library BUILD/libkvrlib.so \\
        [--package DIR [--package DIR2 ...]] [--records N] [--repeat K]

Each figure is the best of K passes, in microseconds a record:

* ``C kvrfuwn``: the library's batch write of all records in one call
  (header pairs and values made beforehand, outside the timing);
* ``File.write``: one call a record, coordinates "<n>Y+" and "1Z+";
* ``File.write_many``: all records in one call, coordinates as a list;
* ``f[resp, ref]``: the lookup of a record by its coordinate texts;
* ``lookup+read``: ``f[resp, ref].values()``;
* ``C kvrfuvn``: the library's read of every record's values in one call;
* ``values_of`` and ``iter_values``: every record's values;
* ``C kvrfuh+kvrfuv``: the header and values of one record a call, through
  ctypes with the arguments made once (about 0.3 µs a call of ctypes);
* ``Record.values()``: one record a call, the Record objects made
  beforehand, against ``C kvrfuh+kvrfuv``.

Beside them, h5py on the same values in one 2-D complex64 dataset: a row a
call for write, one 2-D write for write_many, a dict from coordinate texts
to rows for lookups, one 2-D read for values_of, a row read for
Record.values().  Without h5py (Debian: apt-get install python3-h5py) its
column is left out.

--package DIR (the kvrlib folder of a copy of the package, repeatable) times
each copy in its own process, one after another, and prints the figures of
all of them in one table, the library being the same."""

import argparse
import ctypes
import json
import os
import pathlib
import subprocess
import sys
import tempfile
import time

import numpy as np

HERE = pathlib.Path(__file__).resolve()
VALUES = 1024

# (figure, C counterpart, target ratio to C or None, target µs or None)
FIGURES = [
    ("C kvrfuwn", None, None, None),
    ("File.write_many", "C kvrfuwn", 1.5, None),
    ("File.write", None, None, 20.0),
    ("f[resp, ref]", None, None, 10.0),
    ("lookup+read", None, None, 15.0),
    ("C kvrfuvn", None, None, None),
    ("values_of", "C kvrfuvn", 1.1, None),
    ("iter_values", "C kvrfuvn", 1.1, None),
    ("C kvrfuh+kvrfuv", None, None, None),
    ("Record.values()", "C kvrfuh+kvrfuv", 2.0, None),
]
H5 = {"File.write_many": "2-D write", "File.write": "row a call",
      "f[resp, ref]": "dict index", "lookup+read": "dict + row read",
      "values_of": "2-D read", "iter_values": "2-D read",
      "Record.values()": "row read"}


def best(fn, repeat, setup=None):
    times = []
    for _ in range(repeat):
        state = setup() if setup else None
        t0 = time.perf_counter()
        fn(state)
        times.append(time.perf_counter() - t0)
    return min(times)


def measure(records, repeat, library):
    import kvrlib
    from kvrlib import _calls
    kvrlib.load(library)
    rng = np.random.default_rng(1)
    data = (rng.standard_normal((records, VALUES))
            + 1j * rng.standard_normal((records, VALUES))).astype(np.complex64)
    responses = ["%dY+" % (i + 1) for i in range(records)]
    order = rng.permutation(records)
    out = {}
    with tempfile.TemporaryDirectory() as d:
        n = [0]

        def fresh(_=None):
            n[0] += 1
            path = os.path.join(d, "f%d.kvr" % n[0])
            return kvrlib.open(path, "create")

        def write_each(f):
            for i in range(records):
                f.write(data[i], response=responses[i], reference="1Z+")
            f.close()

        def write_many(f):
            f.write_many(data, response=responses, reference="1Z+")
            f.close()

        out["File.write"] = best(write_each, repeat, fresh)
        out["File.write_many"] = best(write_many, repeat, fresh)

        # The C batch: the header pairs of the records write_many made,
        # handed to kvrfuwn in one call.
        path = os.path.join(d, "f%d.kvr" % n[0])
        with kvrlib.open(path) as f:
            rows = f._directory_rows()
            numerics, texts, _, _ = _calls.kvrfuhn(f.unit, rows[:, 1])
        words = data.view(np.float32).reshape(-1)
        offsets = (np.arange(records) * 2 * VALUES).astype(np.int32)

        def c_write(f):
            nums, texs = numerics.copy(), texts.copy()
            nums[:, 2 - 1] = 0                 # next version, number given
            numbers = np.zeros(records, np.int32)
            keys = np.zeros((records, 5), np.int32)
            statuses = np.zeros(records, np.int32)
            c = [ctypes.c_int(v) for v in (f.unit, records, 2, 0, 0)]
            _calls.library().kvrfuwn(
                *(ctypes.byref(v) for v in c[:3]), numbers, keys.reshape(-1),
                nums.reshape(-1), texs.reshape(-1), words, offsets, statuses,
                *(ctypes.byref(v) for v in c[3:]))
            assert c[4].value == 0 and c[3].value == records, c[4].value
            f.close()

        out["C kvrfuwn"] = best(c_write, repeat, fresh)

        with kvrlib.open(path) as f:
            keys = [(responses[i], "1Z+") for i in order]

            def lookups(_):
                for k in keys:
                    f[k]

            def lookup_reads(_):
                for k in keys:
                    f[k].values()

            out["f[resp, ref]"] = best(lookups, repeat)
            out["lookup+read"] = best(lookup_reads, repeat)
            out["values_of"] = best(lambda _: f.values_of(), repeat)
            out["iter_values"] = best(
                lambda _: [v for v in f.iter_values()], repeat)
            recs = f.records()

            def each_values(_):
                for r in recs:
                    r.values()

            out["Record.values()"] = best(each_values, repeat)
            rows = f._directory_rows()
            firsts = np.ascontiguousarray(rows[:, 1], np.int32)
            room = np.zeros(records * 2 * VALUES, np.float32)
            headers = np.zeros((records, _calls.BLOCK_WORDS), np.int32)

            def c_read(_):
                done, status = _calls.kvrfuvn(f.unit, firsts, room, offsets,
                                              headers)
                assert status == 0 and done == records, status

            out["C kvrfuvn"] = best(c_read, repeat)
            reader = _calls.ValueReader(f.unit)
            words = 2 * VALUES

            def c_each(_):
                for first in firsts.tolist():
                    reader.header(first)
                    reader.values(first, 0, 0, words)

            out["C kvrfuh+kvrfuv"] = best(c_each, repeat)
            assert np.array_equal(room.view(np.complex64).reshape(
                records, VALUES), data)
    return {k: v / records * 1e6 for k, v in out.items()}


def measure_h5py(records, repeat):
    try:
        import h5py
    except ImportError:
        return None
    rng = np.random.default_rng(1)
    data = (rng.standard_normal((records, VALUES))
            + 1j * rng.standard_normal((records, VALUES))).astype(np.complex64)
    responses = ["%dY+" % (i + 1) for i in range(records)]
    order = rng.permutation(records)
    out = {}
    with tempfile.TemporaryDirectory() as d:
        n = [0]

        def fresh(_=None):
            n[0] += 1
            f = h5py.File(os.path.join(d, "h%d.h5" % n[0]), "w")
            return f, f.create_dataset("values", (records, VALUES),
                                       np.complex64)

        def write_each(state):
            f, ds = state
            for i in range(records):
                ds[i] = data[i]
            f.close()

        def write_all(state):
            f, ds = state
            ds[...] = data
            f.close()

        out["File.write"] = best(write_each, repeat, fresh)
        out["File.write_many"] = best(write_all, repeat, fresh)
        path = os.path.join(d, "h%d.h5" % n[0])
        with h5py.File(path, "r") as f:
            ds = f["values"]
            index = {(r, "1Z+"): i for i, r in enumerate(responses)}
            keys = [(responses[i], "1Z+") for i in order]

            def lookups(_):
                for k in keys:
                    index[k]

            def lookup_reads(_):
                for k in keys:
                    ds[index[k]]

            def each_row(_):
                for i in range(records):
                    ds[i]

            out["f[resp, ref]"] = best(lookups, repeat)
            out["lookup+read"] = best(lookup_reads, repeat)
            out["values_of"] = out["iter_values"] = best(lambda _: ds[...],
                                                         repeat)
            out["Record.values()"] = best(each_row, repeat)
    return {k: v / records * 1e6 for k, v in out.items()}


def child(args):
    sys.path.insert(0, str(pathlib.Path(args.child).resolve().parent))
    print(json.dumps(measure(args.records, args.repeat, args.library)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--library", help="libkvrlib.so to load")
    parser.add_argument("--package", action="append",
                        help="a kvrlib package folder to time (repeatable); "
                        "the worktree's python/kvrlib by default")
    parser.add_argument("--records", type=int, default=10000)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--child", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        return child(args)
    packages = args.package or [str(HERE.parents[1] / "python" / "kvrlib")]
    columns = []
    for p in packages:
        command = [sys.executable, str(HERE), "--child", p,
                   "--records", str(args.records), "--repeat",
                   str(args.repeat)]
        if args.library:
            command += ["--library", args.library]
        done = subprocess.run(command, capture_output=True, text=True,
                              check=True)
        columns.append(json.loads(done.stdout))
    h5 = measure_h5py(args.records, args.repeat)
    print("%d records of %d complex values, µs a record, best of %d"
          % (args.records, VALUES, args.repeat))
    for i, p in enumerate(packages):
        print("  [%d] %s" % (i, p))
    head = "%-17s" % "" + "".join("%10s" % ("[%d]" % i)
                                  for i in range(len(packages)))
    head += "  %-22s" % "target (last column)"
    if h5:
        head += "  %8s  %s" % ("h5py", "(how)")
    print(head)
    last = columns[-1]
    for name, against, ratio, micro in FIGURES:
        line = "%-17s" % name + "".join("%10.2f" % c[name] for c in columns)
        if ratio:
            # Every column runs the same library: its best C figure is the
            # least disturbed by other work on the machine.
            r = last[name] / min(c[against] for c in columns)
            target = "%.2f× C (≤ %.1f×)" % (r, ratio)
        elif micro:
            target = "≤ %.0f µs" % micro
        else:
            target = ""
        line += "  %-22s" % target
        if h5 and name in h5:
            line += "  %8.2f  %s%s" % (
                h5[name], H5[name],
                "" if last[name] <= h5[name] else " (h5py ahead %.1f×)"
                % (last[name] / h5[name]))
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
