"""Statuses become exceptions with the status and a plain sentence."""

import os
import re
import threading

import numpy as np
import pytest

import kvrlib
from kvrlib import errors


@pytest.mark.parametrize("status, routine, cls, builtin", [
    (-6, "kvrloc", kvrlib.RecordNotFound, KeyError),
    (-7, "kvrfuw", kvrlib.RecordExists, None),
    (-22, "kvrfuw", kvrlib.FileProtected, PermissionError),
    (-10066, "aptfui", kvrlib.BadHeaderField, ValueError),
    (-29, "kvrfuw", kvrlib.HeaderMismatch, None),
    (7, "kvropo", kvrlib.FileNotFound, FileNotFoundError),
    (7, "kvrfuv", kvrlib.TransferError, OSError),
    (14, "kvropn", kvrlib.FileExists, FileExistsError),
    (26, "kvrfuw", kvrlib.StampChanged, None),
    (40, "kvropo", kvrlib.TooManyFiles, None),
    (-1000, "kvropo", kvrlib.VersionError, None),
    (-13, "kvropn", kvrlib.ImageError, None),
    (-99, "kvrdir", kvrlib.KvrError, None),
])
def test_every_status_has_a_class_and_a_sentence(status, routine, cls, builtin):
    e = errors.error(status, routine, "the file")
    assert type(e) is cls and isinstance(e, kvrlib.KvrError)
    if builtin is not None:
        assert isinstance(e, builtin)
    assert (e.status, e.routine) == (status, routine)
    text = str(e)
    assert text.startswith("the file: ")
    assert text.endswith("(%s, status %d)" % (routine, status))
    assert len(text) > len("the file: (%s, status %d)" % (routine, status)) + 10
    errors.check(0, routine)
    with pytest.raises(cls):
        errors.check(status, routine)


def test_the_field_of_a_bad_header_field():
    assert errors.error(-10066, "aptfui").field == 66
    assert "field 66" in str(errors.error(-10066, "aptfui"))


def test_calls_from_several_threads_do_not_overlap(path):
    data = [np.arange(i, i + 700, dtype=np.float32) for i in range(8)]
    with kvrlib.open(path, "create") as f:
        for d in data:
            f.write(d)
        failures = []

        def reader(k):
            rec = f[k + 1]
            for _ in range(200):
                if not np.array_equal(rec.values(3, 650), data[k][3:650]):
                    failures.append(k)

        threads = [threading.Thread(target=reader, args=(k,)) for k in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        assert failures == []


def _published(enum_name):
    """The enumerators of enum_name in include/kvrlib.h: name -> value."""
    header = os.path.join(os.path.dirname(__file__), "..", "..", "include",
                          "kvrlib.h")
    with open(header) as f:
        text = re.sub(r"/\*.*?\*/", " ", f.read(), flags=re.S)
    body = re.search(r"enum %s\s*\{([^}]*)\}" % enum_name, text).group(1)
    return {m.group(1): int(m.group(2))
            for m in re.finditer(r"([A-Z][A-Z0-9_]*)\s*=\s*(-?\d+)", body)}


@pytest.mark.parametrize("enum_name, prefix, names, table", [
    ("kvr_status", "KVR_", errors.Status, errors._STATUS),
    ("kvr_service_status", "KVR_RF_", errors.ServiceStatus, errors._SERVICE),
])
def test_every_published_status_has_a_name_and_a_class(enum_name, prefix,
                                                       names, table):
    published = _published(enum_name)
    assert len(published) > 10
    ours = {prefix + s.name: s.value for s in names}
    assert ours == published
    for s in names:
        if s.value == 0:
            continue
        cls, sentence = table[s]
        assert issubclass(cls, errors.KvrError) and sentence, s.name
