#!/usr/bin/env bash
# Installs the build tree into a fresh prefix and builds two host programs
# against it: one through pkg-config, one through find_package(kvrlib).
# The installed kvr runs from the prefix on the installed library alone.
set -euo pipefail
build="$1"
src="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
libdir="$(dirname "$(find "$prefix" -name 'libkvrlib.so.4' | head -n 1)")"
test -f "$prefix/include/kvrlib.h"
test -f "$prefix/include/kvrh.h"
test -L "$libdir/libkvrlib.so"
[ "$(readlink -f "$libdir/libkvrlib.so")" = "$(readlink -f "$libdir/libkvrlib.so.4.0.7")" ]
soname="$(objdump -p "$libdir/libkvrlib.so.4.0.7" | awk '/SONAME/ {print $2}')"
[ "$soname" = "libkvrlib.so.4" ]

# pkg-config
export PKG_CONFIG_PATH="$libdir/pkgconfig"
[ "$(pkg-config --modversion kvrlib)" = "4.0.7" ]
cc -std=c99 -Wall -Werror -o "$work/pc_consumer" "$src/consumer.c" \
  $(pkg-config --cflags --libs kvrlib)
LD_LIBRARY_PATH="$libdir" "$work/pc_consumer"

# The README's example of the handle-based header, built with pkg-config and
# a run path as the README says, run twice from a directory of its own on
# the installed library alone.
readme="$src/../../README.md"
awk '/<!-- kvrh example/ {on = 1; next}
     on && /^```c$/ {code = 1; next}
     code && /^```$/ {exit}
     code {print}' "$readme" > "$work/demo.c"
grep -q kvrh_open "$work/demo.c"
cc -std=c99 -Wall -Wextra -pedantic -Werror -o "$work/demo" "$work/demo.c" \
  $(pkg-config --cflags --libs kvrlib) \
  -Wl,-rpath,"$(pkg-config --variable=libdir kvrlib)"
mkdir "$work/run"
(cd "$work/run" && env -u LD_LIBRARY_PATH "$work/demo" >/dev/null)
out="$(cd "$work/run" && env -u LD_LIBRARY_PATH "$work/demo")"
[ "$out" = "$(printf '1 17Y+ 1Z+ 1\n2 17Y+ 1Z+ 2')" ]

# find_package
cmake -S "$src" -B "$work/cm" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cm" >/dev/null
LD_LIBRARY_PATH="$libdir" "$work/cm/consumer"

# kvr, found through its own run path, on the installed library
kvr="$prefix/bin/kvr"
test -x "$kvr"
found="$(env -u LD_LIBRARY_PATH ldd "$kvr" | awk '/libkvrlib.so.4/ {print $3}')"
[ "$(readlink -f "$found")" = "$(readlink -f "$libdir/libkvrlib.so.4")" ]
env -u LD_LIBRARY_PATH "$kvr" gen "$work/t.afu" --signal sine --dt 0.01 \
  --f0 1 --f1 10 --count 100 >/dev/null
env -u LD_LIBRARY_PATH "$kvr" check "$work/t.afu" >/dev/null

# The Python package, installed beside the library, loads the library of
# its prefix (no KVRLIB_LIBRARY, run from a directory of its own).
if /usr/bin/python3 -c "import numpy" 2>/dev/null; then
  pkg="$libdir/python3/dist-packages"
  test -f "$pkg/kvrlib/_calls.py"
  test -f "$pkg/kvrlib/py.typed"
  loaded="$(cd "$work/run" && env -u KVRLIB_LIBRARY -u LD_LIBRARY_PATH \
    PYTHONPATH="$pkg" /usr/bin/python3 -c \
    "import kvrlib; f = kvrlib.open('p.afu', 'w'); f.close(); print(kvrlib.load().path, kvrlib.__version__)")"
  [ "$loaded" = "$libdir/libkvrlib.so.4 4.0.7" ]
fi

# The UFF converter: its header, library and pkg-config file, a C program
# built through pkg-config, and kvr's round trip through it on the
# installed libraries alone.
test -f "$prefix/include/kvruff.h"
test -f "$libdir/libkvruff.so.4"
[ "$(pkg-config --modversion kvruff)" = "4.0.7" ]
printf '#include <kvruff.h>\n#include <stdio.h>\nint main(void) {\n  kvruff_options o;\n  kvruff_options_init(&o);\n  return puts(kvruff_status_text(KVRUFF_OK)) < 0 || o.form != KVRUFF_ASCII_DOUBLE;\n}\n' \
  > "$work/uff.c"
cc -std=c99 -Wall -Wextra -pedantic -Werror -o "$work/uff" "$work/uff.c" \
  $(pkg-config --cflags --libs kvruff) -Wl,-rpath,"$(pkg-config --variable=libdir kvruff)"
env -u LD_LIBRARY_PATH "$work/uff" >/dev/null
env -u LD_LIBRARY_PATH "$kvr" export-uff "$work/t.afu" "$work/t.uff" >/dev/null
env -u LD_LIBRARY_PATH "$kvr" import-uff "$work/t.uff" "$work/u.afu" >/dev/null
if /usr/bin/python3 -c "import numpy" 2>/dev/null; then
  (cd "$work/run" && env -u KVRLIB_LIBRARY -u LD_LIBRARY_PATH \
    PYTHONPATH="$libdir/python3/dist-packages" /usr/bin/python3 -c \
    "import kvrlib.uff; assert kvrlib.uff.import_file('$work/t.uff', 'v.afu').converted == 1")
fi
