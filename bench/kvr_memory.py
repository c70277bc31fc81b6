"""Time and peak memory of kvr ls (text and --json), kvr check and kvr find
on files of RECORDS records of 64 values as kvr gen writes them, at 10 000,
100 000 and 1 000 000 records.

Each command runs once to warm the page cache and then is measured, its
output sent to /dev/null; the figures are its wall time and its peak
resident memory (the child's ru_maxrss, from os.wait4), which
counts the pages of a mapped file it touched as well as its own memory,
and starts from the interpreter's own (about 14 MiB), which the child has
until it runs kvr.
Targets on the file of a million records: every command at most 64 MiB,
kvr ls at most 1 s.  With --before KVR, a second kvr program (an older
build) is measured beside it on the same files, command by command.

The files are made in a temporary folder (--dir, /tmp by default) with the
program measured and removed at the end; the one of a million records takes
about 1.6 GB.  The exit status is 0 whatever the figures; --strict makes it
1 when a target is missed."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

LIMIT_BYTES = 64 << 20
LS_SECONDS = 1.0
TARGET_RECORDS = 1_000_000


def commands(path):
    return [
        ("ls", ["ls", path]),
        ("ls --json", ["ls", "--json", path]),
        ("check", ["check", path]),
        ("find", ["find", path, "1X+", "1X+"]),  # every record: all versions
    ]


def measure(kvr, args):
    """Wall time in seconds and peak resident bytes of one run."""
    start = time.perf_counter()
    with subprocess.Popen([kvr] + args, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL) as p:
        _, status, usage = os.wait4(p.pid, 0)
        p.returncode = os.waitstatus_to_exitcode(status)
    seconds = time.perf_counter() - start
    return seconds, usage.ru_maxrss * 1024, p.returncode


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--kvr", required=True, help="the kvr program to measure")
    parser.add_argument("--before", help="an older kvr program to measure beside it")
    parser.add_argument("--records", type=int, nargs="+",
                        default=[10_000, 100_000, 1_000_000])
    parser.add_argument("--dir", default="/tmp")
    parser.add_argument("--strict", action="store_true")
    o = parser.parse_args()
    programs = [("after", o.kvr)] + ([("before", o.before)] if o.before else [])
    folder = tempfile.mkdtemp(prefix="kvr-memory-", dir=o.dir)
    missed = []
    try:
        print(f"{'records':>9}  {'command':<10}" +
              "".join(f"  {name + ' s':>9}  {name + ' MiB':>10}" for name, _ in programs))
        for n in o.records:
            path = os.path.join(folder, f"r{n}.afu")
            subprocess.run([o.kvr, "gen", path, "--signal", "sine", "--dt", "0.001",
                            "--f0", "1", "--f1", "100", "--count", "64",
                            "--records", str(n)], check=True, stdout=subprocess.DEVNULL)
            for label, args in commands(path):
                cells = []
                for name, kvr in programs:
                    measure(kvr, args)  # the page cache warmed
                    seconds, peak, status = measure(kvr, args)
                    cells.append(f"  {seconds:9.3f}  {peak / 2**20:10.1f}")
                    if status != 0:
                        cells[-1] += f" (exit {status})"
                    if name == "after" and n == TARGET_RECORDS:
                        if peak > LIMIT_BYTES:
                            missed.append(f"{label}: {peak / 2**20:.1f} MiB > 64 MiB")
                        if label == "ls" and seconds > LS_SECONDS:
                            missed.append(f"ls: {seconds:.2f} s > {LS_SECONDS} s")
                print(f"{n:>9}  {label:<10}" + "".join(cells), flush=True)
            os.remove(path)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    for m in missed:
        print(f"target missed: {m}")
    return 1 if o.strict and missed else 0


if __name__ == "__main__":
    sys.exit(main())
