"""Coordinates as people write them, in their normal form everywhere."""

import json

import numpy as np
import pytest

import kvrlib


@pytest.fixture
def frf_file(path):
    """Records at 17Y+ / 1Z+ (two versions, an FRF and a time response),
    3X+ / 1Z+ and 17Y+ / 2Z+."""
    with kvrlib.open(path, "x") as f:
        f.write(np.ones(8, np.complex64), response="17Y+", reference="1Z+",
                function="FRF")
        f.write(np.ones(8, np.float32), response="17y+", reference="1z+",
                function="time response")
        f.write(np.ones(8, np.float32), node=3, direction="x+", node2=1,
                direction2="z+")
        f.write(np.ones(8, np.float32), response=(17, "Y+"), reference="2Z+")
    return path


@pytest.mark.parametrize("lookup", [
    lambda f: f.find("17Y+", "1Z+", function="time response"),
    lambda f: f.find("17y+", "1z+", version="highest", function=1),
    lambda f: f.find(17, "y+", 1, "z+", 2),
    lambda f: f.find((17, "Y+"), " 1Z+ ", function="Time  Response"),
    lambda f: f["17Y+", "1Z+", "time response"],
    lambda f: f["17y+", "1Z+", 2],
    lambda f: f["17y+", "1Z+", "highest", "time response"],
])
def test_find_and_index_by_text_or_pair_in_any_case(frf_file, lookup):
    with kvrlib.open(frf_file) as f:
        record = lookup(f)
        assert (record.number, record.version) == (2, 2)
        assert (record.response, record.reference) == ("17Y+", "1Z+")
        assert record.key == (17, "Y+", 1, "Z+", 2)


def test_lower_case_directions_are_stored_and_found_upper_case(frf_file):
    with kvrlib.open(frf_file) as f:
        record = f.find(3, "x+", 1, "z+")
        assert (record.direction, record.direction2) == ("X+", "Z+")
        assert f.find("3X+", "1Z+", "lowest").number == 3


@pytest.mark.parametrize("filters, numbers", [
    (dict(response="17Y+"), [1, 2, 4]),
    (dict(response="17y+", reference="1Z+"), [1, 2]),
    (dict(reference=(1, "z+")), [1, 2, 3]),
    (dict(response="17Y+", function="frequency response function"), [1]),
    (dict(function=1), [2, 3, 4]),      # 1 is the default kind
    (dict(data_type=5), [1]),
    (dict(response="99X+"), []),
])
def test_records_filtered_by_coordinates_kind_and_type(frf_file, filters,
                                                       numbers):
    with kvrlib.open(frf_file) as f:
        assert [r.number for r in f.records(**filters)] == numbers


@pytest.mark.parametrize("text", ["17Y+Z", "17 Y+", "-3X+", "17+",
                                  "X17+"])
def test_a_text_that_is_no_coordinate_is_refused(frf_file, text):
    with kvrlib.open(frf_file) as f:
        with pytest.raises(kvrlib.BadCoordinate):
            f.find(text, "1Z+")


def test_coordinates_given_twice_are_refused(path):
    with kvrlib.open(path, "x") as f:
        with pytest.raises(TypeError, match="either as response= or"):
            f.write(np.ones(4, np.float32), response="1X+", node=2)
        assert len(f) == 0


@pytest.mark.parametrize("text", ["17y+", " 3X- ", "0Z+", "2147483647RZ-",
                                  "12TX+", "5", "17Y+Z", "-3X+", "17 Y+"])
def test_a_written_text_is_stored_as_its_parsed_words(path, text):
    # A write reads both texts in one library call; a text it refuses is
    # read the way lookups read it, so both give the same words or the
    # same refusal.
    with kvrlib.open(path, "x") as f:
        try:
            expected = kvrlib.coordinates.parse(text)
        except kvrlib.BadCoordinate:
            with pytest.raises(kvrlib.BadCoordinate):
                f.write(np.ones(4, np.float32), response=text, reference="1Z+")
            return
        record = f.write(np.ones(4, np.float32), response=text,
                         reference=text)
        assert (record.node, record._label) == expected
        assert (record.node2, record._label2) == expected


def test_many_coordinates_are_rendered_in_one_call_as_one_by_one():
    from kvrlib import _calls, _words
    pairs = [(0, 0), (17, "Y+"), (2147483647, "RZ-"), (-3, "X+"), (5, ""),
             (0, "X+"), (12, "TX+"), (3, "x+")]
    nodes = np.array([n for n, _ in pairs], np.int64)
    labels = np.array([_words.label_word(t) if t else 0 for _, t in pairs],
                      np.int64)
    labels[4] = 0x7F7F7F7F              # words that are no label
    batch = _calls.coordinate_texts(nodes, labels)
    for node, label, text in zip(nodes, labels, batch):
        raw, _, status = _calls.coordinate_to_text(int(node), int(label))
        one = "" if status else _words.decode(raw)
        assert text == one, (node, label)
    assert batch[1] == "17Y+" and batch[2] == "2147483647RZ-"
    assert _calls.coordinate_texts(nodes[:0], labels[:0]) == []


def test_node_0_without_a_direction_reads_as_kvr_lists_it(path, kvr):
    """Every text of a record at node 0 with no direction is "0", as in
    kvr's listing, and reads back as that coordinate."""
    with kvrlib.open(path, "x") as f:
        f.write(np.ones(4, np.float32), response="0", reference="1Z+")
        f.write(np.ones(4, np.float32), node=0, direction="", node2=0,
                direction2="")
    listed = json.loads(kvr("ls", path, "--json"))
    cat = kvrlib.catalogue([path])
    with kvrlib.open(path) as f:
        texts = [(r.response, r.reference) for r in f]
        assert texts == [("0", "1Z+"), ("0", "0")]
        assert [(item["response"], item["reference"]) for item in listed] \
            == texts == list(zip(cat.response, cat.reference))
        assert [key[:2] for key in f.keys()] == texts
        assert " 0/1Z+ v1, " in repr(f[1]) and " 0/0 v1, " in repr(f[2])
        assert [f[pair].number for pair in texts] == [1, 2]
        record = f[2]
    assert repr(record).startswith("<Record 2: 0/0 v1, ")   # entry only
