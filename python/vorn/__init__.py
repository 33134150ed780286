"""vorn: files encoded as printable text (UU, quote UU, XX, base64, yEnc, MIME base64
attachments, files in parts), decoded and encoded from Python.

The functions here run vorn's own C++ code, the same as the ``vorn`` tool: ``scan`` lists
what ``vorn -t`` lists, ``decode`` gives the bytes ``vorn -dc`` writes, ``extract`` does what
``vorn -dc`` does in a folder. The interpreter's lock is released while vorn works, so threads
decode at once.

    import vorn
    for f in vorn.decode("archive.mbox"):
        print(f.name, f.state, len(f.data))
"""

from __future__ import annotations

import os
from dataclasses import dataclass, field
from typing import List, Optional, Union

from . import _vorn

__all__ = [
    "Entry", "File", "Error", "NotEncoded", "DamagedInput", "InputError", "OutputError",
    "FileExists", "scan", "decode", "extract", "encode", "Decoder", "Encoder",
]

__version__ = _vorn.libraryversion()

# The exit codes of the vorn tool (see its manual page), which each result carries.
_INPUT, _OUTPUT, _NOBEGIN, _NOEND, _EXISTS, _BADDATA = 1, 2, 3, 4, 6, 7


def _text(b: bytes) -> str:
    # Names come from the input: bytes that are not UTF-8 survive as os.fsdecode keeps them.
    return os.fsdecode(b)


class Error(Exception):
    """A failure of vorn: ``why`` says what went wrong, ``line`` the input line (0 when no
    line is to blame), ``code`` the exit code ``vorn`` would end with, ``messages`` what it
    would have said."""

    def __init__(self, why: str, line: int = 0, code: int = 0, messages: str = ""):
        super().__init__(f"line {line}: {why}" if line else why)
        self.why = why
        self.line = line
        self.code = code
        self.messages = messages


class NotEncoded(Error):
    """The input holds no encoded file: no begin line, MIME attachment or part line."""


class DamagedInput(Error):
    """An encoded file is damaged: its body breaks off, holds a character outside its
    alphabet, or lacks its end line."""


class InputError(Error, OSError):
    """The input cannot be opened or read."""


class OutputError(Error, OSError):
    """A file cannot be created or written."""


class FileExists(OutputError):
    """``keep`` found something standing under a file's name; it was left as it was."""


_BYCODE = {_INPUT: InputError, _OUTPUT: OutputError, _NOBEGIN: NotEncoded,
           _NOEND: DamagedInput, _EXISTS: FileExists, _BADDATA: DamagedInput}


def _lastmessage(messages: str) -> str:
    lines = [l for l in messages.splitlines() if l.strip()]
    return lines[-1].removeprefix("vorn: ") if lines else "failed"


def _raisefailed(code: int, messages: str) -> None:
    """A run that gave nothing back raises what its exit code means, told by its last
    message."""
    raise _BYCODE.get(code, Error)(_lastmessage(messages), 0, code, messages)


class _Verdict:
    code: int

    @property
    def whole(self) -> bool:
        """True when every byte was read and checked: the only state a decode trusts (a
        damaged file is never whole)."""
        return self.code == 0


@dataclass(frozen=True)
class Entry(_Verdict):
    """One file of an input, as ``vorn -t`` lists it.

    name: the name a decode would create it under (``"(standard output)"`` for a begin line
    that names standard output; a name that cannot be used as its begin line has it);
    mode: the permission bits it would get; size: the bytes it decodes into; method: the
    listing's word ("UU", "XX", "base64", "MIME base64", "yEnc", "UU in parts", ...);
    state: "whole", or what is wrong and where; why: what is wrong (empty when whole); line:
    the input line where it ended (a file in parts: where its first part begins); parts: how
    many parts it came in (0: not in parts); code: the exit code ``vorn -dc`` gives it."""

    name: str
    mode: int
    size: int
    method: str
    state: str
    line: int
    parts: int = 0
    why: str = ""
    code: int = 0


@dataclass(frozen=True)
class File(_Verdict):
    """One decoded file: its bytes in ``data`` (those decoded before the damage when it is
    not whole), and the fields of its ``Entry``."""

    name: str
    mode: int
    method: str
    data: Union[bytes, memoryview] = field(repr=False)
    state: str
    line: int = 0
    parts: int = 0
    why: str = ""
    code: int = 0


Source = Union[bytes, bytearray, memoryview, str, "os.PathLike[str]"]


def _run(source: Source, method: Optional[str], keepbytes: bool, copy: bool = True):
    files, code, messages = _vorn.listed(source, method, keepbytes, copy)
    messages = _text(messages)
    if not files and code != 0:
        _raisefailed(code, messages)
    return files


def scan(source: Source, method: Optional[str] = None) -> List[Entry]:
    """Every file of ``source`` (bytes, or the path of a file), as ``vorn -t`` lists them,
    without writing anything. ``method``: "u", "q", "x", "b" or "y" as ``-d`` takes it; None
    finds each body's own.

    Raises NotEncoded when the input holds no encoded file, InputError when it cannot be
    read. A damaged file is listed with its state, not raised."""
    return [Entry(*f) for f in _run(source, method, False)]


def decode(source: Source, method: Optional[str] = None, strict: bool = False,
           copy: bool = True) -> List[File]:
    """The decoded bytes of every file of ``source`` (bytes, or a path), by the rules of
    ``vorn -dc``: the names it would create them under, files in parts joined, MIME base64
    attachments of mail read. A damaged file comes back with its state (``whole`` False)
    and the bytes decoded before the damage; with ``strict`` the first one raises
    DamagedInput instead (its ``line`` and ``why`` say where and what).

    With ``copy=False`` each ``data`` is a read-only memoryview into one block holding every
    file's bytes where vorn decoded them, not a bytes object of its own: no second copy of
    the data, for large inputs (the block lives while any of its views does).

    Raises NotEncoded when the input holds no encoded file, InputError when it cannot be
    read."""
    files = [File(*f) for f in _run(source, method, True, copy)]
    if strict:
        for f in files:
            if not f.whole:
                raise DamagedInput(f.why or f.state, f.line, f.code)
    return files


def extract(path: Union[str, "os.PathLike[str]"], folder: Union[str, "os.PathLike[str]"] = ".",
            keep: bool = False, method: Optional[str] = None) -> List[str]:
    """What ``vorn -dc PATH`` does, in ``folder``: every file of the input made there, each
    through a temporary file that takes its name only when the file is whole, a later file
    of a name already made as NAME.1, NAME.2, ..., a damaged one's bytes kept as NAME.part
    while whatever stood under its name stays. ``keep`` is ``vorn -dcp``: nothing that stands
    under a name is replaced. Returns the paths of the files made, in order.

    A damaged file does not raise while others were made (``scan`` tells each one's state);
    when none was, the failure raises: NotEncoded, DamagedInput, InputError, OutputError or
    FileExists."""
    folder = os.fspath(folder)
    made, code, messages = _vorn.extracted(path, folder, keep, method)
    messages = _text(messages)
    if not made and code != 0:
        _raisefailed(code, messages)
    return [os.path.join(folder, _text(n)) for n in made]


def encode(data: Union[bytes, bytearray, memoryview], method: str = "u", name: str = "data",
           mode: int = 0o644) -> bytes:
    """``data`` as one whole encoded file: its begin line (``mode`` and ``name``), its body
    and its end line. ``method``: "u" (normal UU), "q" (quote UU), "x" (XX), "b" (base64)
    or "y" (yEnc, which carries no mode). (A begin line naming "-" would send a decode's
    bytes to standard output, so the name given by default is "data".)"""
    return _vorn.encoded(data, method, name, mode)


class Decoder:
    """Decodes the first encoded file of a text that comes in pieces of any size: ``feed``
    each piece and take the bytes it gives, then ``finish``. Lines before the begin line are
    skipped; text after the file's end is not read (``done`` is then True).

    Raises DamagedInput (or NotEncoded, when the text ended before any begin line) as soon as
    the file is known to be damaged, with the line and why."""

    def __init__(self, method: Optional[str] = None):
        self._d = _vorn.StreamDecoder(method)

    def feed(self, data: Union[bytes, bytearray, memoryview]) -> bytes:
        """The bytes decoded from this piece of text."""
        out = self._d.feed(data)
        self._check()
        return out

    def finish(self) -> bytes:
        """The text has ended: the last bytes. Raises when the file is not whole."""
        out = self._d.finish()
        self._check()
        return out

    def _check(self) -> None:
        if self._d.exitcode == 0:
            return
        raise _BYCODE.get(self._d.exitcode, Error)(_text(self._d.why), self._d.line,
                                                   self._d.exitcode)

    @property
    def done(self) -> bool:
        """True once the file was read whole, its end line included."""
        return self._d.done

    @property
    def name(self) -> Optional[str]:
        """The name the begin line carries, once it was read."""
        n = self._d.name
        return None if n is None else _text(n)

    @property
    def mode(self) -> Optional[int]:
        """The begin line's mode, once it was read (None for forms that carry none)."""
        return self._d.mode

    @property
    def method(self) -> str:
        """"u", "x", "b", "y" once the body's method is known, else ""."""
        return self._d.method


class Encoder:
    """Encodes one file from bytes that come in pieces: ``feed`` each piece and take the
    text it gives, then ``finish`` for the last lines and the end line. The text is the same
    as ``encode`` gives for all the bytes at once. yEnc writes the size in its header:
    give it as ``size``."""

    def __init__(self, method: str = "u", name: str = "data", mode: int = 0o644, size: int = 0):
        self._e = _vorn.StreamEncoder(method, name, mode, size)

    def feed(self, data: Union[bytes, bytearray, memoryview]) -> bytes:
        """The text for this piece of bytes."""
        return self._e.feed(data)

    def finish(self) -> bytes:
        """The last lines and the end line."""
        return self._e.finish()
