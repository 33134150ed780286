"""The vorn module against the vorn tool's own rules: the decode cases of the end-to-end
tests through decode, scan and extract; the streaming classes; -dc and -t on a mailbox; the
Dask example; the interpreter's lock released while vorn works."""

import os
import re
import subprocess
import sys
import threading
import time
from pathlib import Path

import pytest

import mailgen
import vorn

TOOL = os.environ.get("VORN_TOOL", "vorn")
SOURCE = Path(os.environ.get("VORN_SOURCE", Path(__file__).parents[2]))

ABC = {"u": "#86)C\n \n", "q": "#86)C\n`\n", "x": "1MK7X\n+\n"}
PROSE = ("From: someone\nBegin forwarded message:\nbegin\t644 tab.txt\nbeginning of it all\n"
         "BEGIN\nbegin \n\n")
MIME = ("From: a@example.org\nMIME-Version: 1.0\nContent-Type: application/octet-stream; "
        'name="abc.bin"\nContent-Transfer-Encoding: base64\n\nYWJj\n')
FULL = "M" + "86)C" * 15 + "\n"

# (case, input, [(name, bytes, exit code of the file)]): what -dc makes of each file.
CASES = [
    ("normal", "begin 644 ABC\n" + ABC["u"] + "end\n", [("ABC", b"abc", 0)]),
    ("quote", "begin 644 ABC\n" + ABC["q"] + "end\n", [("ABC", b"abc", 0)]),
    ("xx", "begin 644 ABC\n" + ABC["x"] + "end\n", [("ABC", b"abc", 0)]),
    ("base64", "begin-base64 644 abc\nYWJj\n====\n", [("abc", b"abc", 0)]),
    ("yenc", "=ybegin line=128 size=3 name=abc\n\x8b\x8c\x8d\n=yend size=3 crc32=352441c2\n",
     [("abc", b"abc", 0)]),
    ("yencbadcrc", "=ybegin line=128 size=3 name=abc\n\x8b\x8c\x8d\n=yend size=3 crc32=352441c3\n",
     [("abc", b"abc", 7)]),
    ("mime", MIME, [("abc.bin", b"abc", 0)]),
    ("textbeforeandfalsebeginlines", PROSE + "begin 644 ABC\n" + ABC["u"] + "end\n",
     [("ABC", b"abc", 0)]),
    ("uppercase", "BEGIN 644 Data.Bin\n#86)C\n \nEND\n", [("Data.Bin", b"abc", 0)]),
    ("crlf", "begin 644 abc\r\n#86)C\r\n \r\nend\r\n", [("abc", b"abc", 0)]),
    ("namewithspaces", "begin 644 my file.txt \n#86)C\n \nend\n", [("my file.txt", b"abc", 0)]),
    ("endwithoutnewline", "begin 644 abc\n#86)C\n \nend", [("abc", b"abc", 4)]),
    ("emptylinebeforeend", "begin 644 abc\n#86)C\n \n\nend\n", [("abc", b"abc", 4)]),
    ("bodybreaksoff", "begin 644 abc\n" + FULL, [("abc", b"abc" * 15, 7)]),
    ("badcharacter", "begin-base64 644 abc\nYWJjYWJj\nYW*j\n====\n", [("abc", b"abcabca", 7)]),
    ("nameescapingthefolder", "begin 644 ../../.bashrc\n#86)C\n \nend\n", [(".bashrc", b"abc", 0)]),
    ("dosdriveandfolders", "begin 644 C:\\DOS\\PROG.EXE\n#86)C\n \nend\n", [("PROG.EXE", b"abc", 0)]),
    ("absolutename", "begin 644 /tmp/vorn-absolute\n#86)C\n \nend\n", [("vorn-absolute", b"abc", 0)]),
    ("dotdotrefused", "begin 644 ..\n#86)C\n \nend\n", [("..", b"abc", 2)]),
    ("samenametwice", "begin 644 abc\n#86)C\n \nend\n" * 2, [("abc", b"abc", 0), ("abc.1", b"abc", 0)]),
    ("twoforms", "begin 600 a\n#86)C\n \nend\nbegin-base64 644 b\nYWJj\n====\n",
     [("a", b"abc", 0), ("b", b"abc", 0)]),
]


def tool(*args, cwd=None, input=None):
    return subprocess.run([TOOL, *args], cwd=cwd, input=input, capture_output=True)


@pytest.mark.parametrize("case,text,want", CASES, ids=[c[0] for c in CASES])
def test_decode_and_scan_follow_the_rules_of_dc(case, text, want):
    data = text.encode("latin-1")
    files = vorn.decode(data)
    assert [(f.name, f.data, f.code) for f in files] == want
    assert all(f.whole == (f.code == 0) for f in files)
    entries = vorn.scan(data)
    assert [(e.name, e.size, e.code) for e in entries] == [(n, len(b), c) for n, b, c in want]
    for e in entries:
        assert (e.state == "whole") == e.whole
        assert e.whole or e.why and e.line > 0


@pytest.mark.parametrize("case,text,want", CASES, ids=[c[0] for c in CASES])
def test_extract_makes_what_dc_makes(tmp_path, case, text, want):
    data = text.encode("latin-1")
    (tmp_path / "cli").mkdir()
    (tmp_path / "lib").mkdir()
    mail = tmp_path / "in.txt"
    mail.write_bytes(data)
    tool("-dc", str(mail), cwd=tmp_path / "cli")
    try:
        made = vorn.extract(mail, tmp_path / "lib")
    except vorn.Error:
        made = []
    assert tree(tmp_path / "lib") == tree(tmp_path / "cli")
    assert [Path(m).name for m in made] == [n for n, _, c in want if c in (0, 4)]


def tree(folder):
    return {p.name: p.read_bytes() for p in Path(folder).iterdir()}


def test_errors_are_typed_and_carry_line_and_why(tmp_path):
    with pytest.raises(vorn.NotEncoded):
        vorn.decode(PROSE.encode())
    with pytest.raises(vorn.InputError):
        vorn.scan(tmp_path / "none.txt")
    with pytest.raises(vorn.DamagedInput) as broken:
        vorn.decode(b"begin 644 abc\n" + FULL.encode(), strict=True)
    assert (broken.value.line, broken.value.why) == (2, "the body breaks off")
    (tmp_path / "in.txt").write_bytes(b"begin 644 abc\n#86)C\n \nend\n")
    (tmp_path / "abc").write_bytes(b"mine")
    with pytest.raises(vorn.FileExists):
        vorn.extract(tmp_path / "in.txt", tmp_path, keep=True)
    assert (tmp_path / "abc").read_bytes() == b"mine"


def test_extract_replaces_a_link_never_writing_through_it(tmp_path):
    (tmp_path / "in.txt").write_bytes(b"begin 644 abc\n#86)C\n \nend\n")
    (tmp_path / "target").write_bytes(b"theirs")
    (tmp_path / "abc").symlink_to(tmp_path / "target")
    assert vorn.extract(tmp_path / "in.txt", tmp_path) == [str(tmp_path / "abc")]
    assert (tmp_path / "target").read_bytes() == b"theirs"
    assert not (tmp_path / "abc").is_symlink() and (tmp_path / "abc").read_bytes() == b"abc"


@pytest.mark.parametrize("method", ["u", "q", "x", "b", "y"])
def test_encode_and_the_streams_round_trip(method):
    data = bytes(range(256)) * 41 + b"tail"
    text = vorn.encode(data, method, "f.bin", 0o600)
    enc = vorn.Encoder(method, "f.bin", 0o600, size=len(data))
    assert b"".join(enc.feed(data[i:i + 1000]) for i in range(0, len(data), 1000)) + enc.finish() \
        == text
    for piece in (1, 61, 4096):
        dec = vorn.Decoder()
        out = b"".join(dec.feed(text[i:i + piece]) for i in range(0, len(text), piece))
        out += dec.finish()
        assert out == data and dec.done and dec.name == "f.bin"
    assert vorn.decode(text)[0].data == data


def test_decoder_raises_where_the_body_breaks():
    dec = vorn.Decoder()
    dec.feed(b"begin 644 abc\n" + FULL.encode())
    with pytest.raises(vorn.DamagedInput) as e:
        dec.finish()
    assert (e.value.line, e.value.why) == (2, "the body breaks off")
    with pytest.raises(vorn.NotEncoded):
        vorn.Decoder().finish()


def test_files_in_parts_join_and_a_missing_part_fails(tmp_path):
    data = os.urandom(20000)
    (tmp_path / "big.bin").write_bytes(data)
    assert tool("-eu", "--split=4k", "big.bin", cwd=tmp_path).returncode == 0
    parts = sorted(tmp_path.glob("big.UUE.*"))
    assert len(parts) > 3
    text = b"".join(p.read_bytes() for p in reversed(parts))
    [f] = vorn.decode(text)
    assert (f.name, f.data, f.whole, f.parts) == ("big.bin", data, True, len(parts))
    [e] = vorn.scan(b"".join(p.read_bytes() for p in parts[1:]))
    assert not e.whole and e.parts == len(parts) and e.method == "UU in parts"


@pytest.fixture(scope="module")
def mailbox(tmp_path_factory):
    folder = tmp_path_factory.mktemp("mbox")
    path = folder / "mail.mbox"
    path.write_bytes(mailgen.mailbox(300, seed=7, damaged=True))
    return path


def test_decode_and_scan_agree_with_the_tool_on_a_mailbox(mailbox, tmp_path):
    run = tool("-dc", str(mailbox), cwd=tmp_path)
    made = tree(tmp_path)
    assert any(n.endswith(".part") for n in made)  # the mailbox has damaged files too
    files = vorn.decode(mailbox)
    assert len(files) > 300
    assert {f.name: f.data for f in files if f.whole} == \
        {n: b for n, b in made.items() if not n.endswith(".part")}
    assert run.returncode == 7 and any(not f.whole for f in files)
    views = vorn.decode(mailbox, copy=False)
    assert [(f.name, f.data) for f in views] == [(f.name, f.data) for f in files]

    listing = tool("-t", str(mailbox)).stdout.decode().splitlines()
    entries = vorn.scan(mailbox)
    assert len(listing) == len(entries) + 2
    for row, e in zip(listing[1:-1], entries):
        assert re.fullmatch(rf"\s*{e.mode:04o}\s+{e.size}\s+{re.escape(e.method)}\s+"
                            rf"{re.escape(e.state)}\s+{re.escape(e.name)}", row), row
    assert [(e.name, e.size, e.whole) for e in entries] == \
        [(f.name, len(f.data), f.whole) for f in files]


def test_dask_example_makes_what_the_tool_makes(tmp_path):
    boxes = tmp_path / "in"
    boxes.mkdir()
    paths = []
    for i in range(20):
        p = boxes / f"box{i:02d}.mbox"
        p.write_bytes(mailgen.mailbox(12, seed=100 + i, damaged=i % 7 == 0))
        paths.append(p)
    out = tmp_path / "out"
    out.mkdir()
    # The workers import the same vorn as this test.
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(
        [str(Path(vorn.__file__).resolve().parents[1]), os.environ.get("PYTHONPATH", "")]))
    run = subprocess.run([sys.executable, str(SOURCE / "examples" / "dask_mailboxes.py"),
                          "--workers", "4", *map(str, paths)], cwd=out, capture_output=True,
                         text=True, timeout=300, env=env)
    lines = run.stdout.splitlines()
    assert len(lines) == 21, run.stderr
    for p, line in zip(paths, lines):
        assert line.startswith(f"{p}: ")
        cli = tmp_path / "cli" / p.name
        cli.mkdir(parents=True)
        tool("-dc", str(p), cwd=cli)
        assert tree(out / p.name) == tree(cli)
    assert run.returncode == 1  # the damaged mailboxes are said to be


def test_the_lock_is_released_while_vorn_works():
    text = vorn.encode(os.urandom(48 << 20), "b", "big.bin")
    window = []

    def work():
        window.append(time.perf_counter())
        vorn.decode(text)
        window.append(time.perf_counter())

    worker = threading.Thread(target=work)
    ticks = []
    worker.start()
    while worker.is_alive():
        ticks.append(time.perf_counter())
    worker.join()
    inside = [t for t in ticks if window[0] < t < window[1]]
    # Held through the decode, this thread would stand still for all of it but the few
    # moments the module spends on Python objects; released, it runs all along.
    assert len(inside) > 1000
    assert max(b - a for a, b in zip([window[0], *inside], [*inside, window[1]])) < \
        (window[1] - window[0]) / 2
