"""Mailboxes for the tests and the speed figures: messages with MIME base64 attachments and
UU, XX and begin-base64 files in their text, from a seed, so every run makes the same bytes."""

from __future__ import annotations

import base64
import random

NAMES = ["report.pdf", "photo.jpg", "notes.txt", "data.bin", "song.mp3", "scan.png"]


def uubody(data: bytes, alphabet: str) -> str:
    # 45 bytes a line, each line its count character and four characters per three bytes.
    lines = []
    for at in range(0, len(data), 45):
        chunk = data[at:at + 45]
        padded = chunk + b"\0" * (-len(chunk) % 3)
        chars = [alphabet[len(chunk)]]
        for i in range(0, len(padded), 3):
            n = int.from_bytes(padded[i:i + 3], "big")
            chars += [alphabet[(n >> s) & 63] for s in (18, 12, 6, 0)]
        lines.append("".join(chars))
    lines.append(alphabet[0])
    return "\n".join(lines) + "\n"


UU = "`" + "".join(chr(0x20 + v) for v in range(1, 64))
XX = "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"


def uufile(data: bytes, name: str, mode: int = 0o644) -> str:
    return f"begin {mode:o} {name}\n" + uubody(data, UU) + "end\n"


def xxfile(data: bytes, name: str, mode: int = 0o644) -> str:
    return f"begin {mode:o} {name}\n" + uubody(data, XX) + "end\n"


def b64file(data: bytes, name: str, mode: int = 0o644) -> str:
    return f"begin-base64 {mode:o} {name}\n" + base64.encodebytes(data).decode() + "====\n"


def mimemessage(number: int, attachments: list[tuple[str, bytes]]) -> str:
    boundary = f"=-=-{number:08d}-=-="
    out = [f"From sender{number}@example.org Mon Jan  1 00:00:00 2024",
           f"From: sender{number}@example.org", f"Subject: message {number}",
           "MIME-Version: 1.0", f'Content-Type: multipart/mixed; boundary="{boundary}"', "",
           f"--{boundary}", "Content-Type: text/plain", "", f"Message {number}, see attached.", ""]
    for name, data in attachments:
        out += [f"--{boundary}", f'Content-Type: application/octet-stream; name="{name}"',
                "Content-Transfer-Encoding: base64",
                f'Content-Disposition: attachment; filename="{name}"', "",
                base64.encodebytes(data).decode().rstrip("\n"), ""]
    out += [f"--{boundary}--", ""]
    return "\n".join(out) + "\n"


def textmessage(number: int, body: str) -> str:
    return (f"From sender{number}@example.org Mon Jan  1 00:00:00 2024\n"
            f"From: sender{number}@example.org\nSubject: message {number}\n\n"
            f"Here it is:\n\n{body}\n")


def mailbox(messages: int, seed: int = 1, size: int = 3000, damaged: bool = False) -> bytes:
    """`messages` messages; attachments of up to about `size` bytes. With `damaged`, now and
    then a UU body breaks off (and its file is then not whole)."""
    rnd = random.Random(seed)
    out = []
    for n in range(messages):
        data = [rnd.randbytes(rnd.randint(0, size)) for _ in range(rnd.randint(1, 3))]
        names = [rnd.choice(NAMES) for _ in data]
        kind = n % 5
        if kind <= 1:
            out.append(mimemessage(n, list(zip(names, data))))
        elif kind == 2:
            body = uufile(data[0], names[0], rnd.choice([0o644, 0o600, 0o755]))
            if damaged and n % 15 == 2:
                body = "\n".join(body.splitlines()[:3]) + "\n"
            out.append(textmessage(n, body))
        elif kind == 3:
            out.append(textmessage(n, xxfile(data[0], names[0])))
        else:
            out.append(textmessage(n, b64file(data[0], names[0], 0o640)))
    return "".join(out).encode()
