"""Recovering the records of a damaged or truncated function file."""
import dataclasses
import os

from . import _salvage_calls as _calls
from .errors import FileExists, FileNotFound, KvrError, error
from .file import _system_reason


@dataclasses.dataclass(frozen=True)
class LeftOut:
    """A record that salvage found and did not copy, and why."""

    number: int       # its record number, 0 when not known
    first_block: int  # where it starts in the damaged file
    reason: str


@dataclasses.dataclass(frozen=True)
class SalvageReport:
    """What kvrlib.salvage found and did."""

    recovered: int            # records copied into the new file
    left_out: list            # LeftOut entries
    truncated: bool           # the file is shorter than its header claims
    file_blocks: int          # whole blocks the damaged file holds
    header_last_block: int    # the last block its header claims (0 unknown)
    header_sound: bool        # block 1 is a readable file header
    directory_sound: bool     # the directory chain was read to its end


def salvage(source, destination):
    """Copies every sound record of the damaged function file source (its
    number, coordinates, version, headers and values) into destination, a
    new file, and reports what it left out and why.  The damaged file is
    read as plain blocks, never written; where its directory is broken, the
    blocks no surviving entry claims are searched for record headers.

    Raises FileNotFoundError when source cannot be read, FileExistsError
    when destination exists, and a KvrError when source is not a function
    file or the new file cannot be written."""
    source, destination = os.fspath(source), os.fspath(destination)
    status, r, notes = _calls.kvrs_salvage(source, destination)
    if status == _calls.SOURCE_UNREADABLE:
        raise FileNotFound("%s: %s" % (source, _calls.kvrs_strerror(status)))
    if status == _calls.DESTINATION_EXISTS:
        raise FileExists("%s: %s" % (destination,
                                     _calls.kvrs_strerror(status)))
    if status == _calls.NOT_FUNCTION_FILE:
        raise KvrError("%s: %s" % (source, _calls.kvrs_strerror(status)),
                       status, "kvrs_salvage")
    if status == _calls.DESTINATION_FAILED:
        raise error(r.library_status, "kvropn", destination,
                    sentence=_system_reason(destination))
    if status != 0:
        raise KvrError("salvage of %s: %s (status %d)"
                       % (source, _calls.kvrs_strerror(status), status),
                       status, "kvrs_salvage")
    return SalvageReport(
        recovered=r.recovered,
        left_out=[LeftOut(n, b, why) for n, b, why in notes],
        truncated=bool(r.truncated), file_blocks=r.file_blocks,
        header_last_block=r.header_last_block,
        header_sound=bool(r.header_sound),
        directory_sound=bool(r.chain_sound))
