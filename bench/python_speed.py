#!/usr/bin/env python3
"""Speed of the Python module against the tool and against a script over Python's email and
mailbox packages, and of the Dask example on 1 and 4 local workers.

    PYTHONPATH=build/python python3 bench/python_speed.py build/vorn [FOLDER]

FOLDER (default a new one in /tmp) receives the mailboxes: one of 2000 messages with about
4000 MIME base64 attachments (about 200 MB), one as large with UU, XX and begin-base64 files
in the messages' text as well, and 20 mailboxes of about 25 MB and 20 of about 75 MB for the
Dask example.
"""

import email
import email.policy
import mailbox
import os
import random
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "python"))
import mailgen  # noqa: E402
import vorn  # noqa: E402


def best(fn, runs=3):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return min(times)


def mimebox(messages, seed, size):
    rnd = random.Random(seed)
    out = []
    for n in range(messages):
        count = rnd.randint(1, 3)
        out.append(mailgen.mimemessage(
            n, [(rnd.choice(mailgen.NAMES), rnd.randbytes(rnd.randint(1, size)))
                for _ in range(count)]))
    return "".join(out).encode()


def mixedbox(messages, seed, size):
    # The text forms made by vorn's own encoder: the generator's own is too slow for 200 MB.
    rnd = random.Random(seed)
    out = []
    for n in range(messages):
        data = [rnd.randbytes(rnd.randint(1, size)) for _ in range(rnd.randint(1, 3))]
        names = [rnd.choice(mailgen.NAMES) for _ in data]
        if n % 2 == 0:
            out.append(mailgen.mimemessage(n, list(zip(names, data))))
        else:
            body = "".join(vorn.encode(d, "uxb"[k % 3], nm).decode() for k, (d, nm)
                           in enumerate(zip(data, names)))
            out.append(mailgen.textmessage(n, body))
    return "".join(out).encode()


def emailscript(path):
    # What such users would write: every named part's payload, decoded.
    found = []
    for msg in mailbox.mbox(path, factory=lambda f: email.message_from_binary_file(
            f, policy=email.policy.compat32)):
        for part in msg.walk():
            if part.get_filename():
                found.append(part.get_payload(decode=True))
    return found


def main():
    tool = os.path.abspath(sys.argv[1])
    folder = Path(sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp(prefix="vorn-py-"))
    folder.mkdir(parents=True, exist_ok=True)
    print("load:", os.getloadavg(), "cores:", os.cpu_count())
    mime = folder / "mime.mbox"
    if not mime.exists():
        mime.write_bytes(mimebox(2000, 1, 75000))
    mixed = folder / "mixed.mbox"
    if not mixed.exists():
        mixed.write_bytes(mixedbox(2000, 2, 75000))

    for box in (mime, mixed):
        mb = box.stat().st_size / 1e6
        files = vorn.decode(box)
        cli = best(lambda: subprocess.run([tool, "-dc", str(box), "/dev/null"], check=False,
                                          capture_output=True), runs=5)
        del files
        lib = best(lambda: vorn.decode(box), runs=5)
        view = best(lambda: vorn.decode(box, copy=False), runs=5)
        print(f"{box.name}: {mb:.0f} MB; vorn -dc to /dev/null {cli:.3f} s; vorn.decode "
              f"{lib:.3f} s ({lib / cli:.2f}x), with copy=False {view:.3f} s ({view / cli:.2f}x)")
    found = []
    script = best(lambda: found.append(emailscript(mime)), runs=1)
    same = sorted(found[0]) == sorted(bytes(f.data) for f in vorn.decode(mime))
    del found
    lib = best(lambda: vorn.decode(mime), runs=5)
    print(f"email and mailbox script on {mime.name}: {script:.2f} s, the same bytes: {same}; "
          f"vorn.decode {script / lib:.0f}x faster")

    # Small mailboxes show Dask's own cost per run (about 0.15 s here); larger ones the work's.
    for label, messages in (("small", 250), ("large", 750)):
        boxes = []
        for i in range(20):
            p = folder / f"dask-{label}{i:02d}.mbox"
            if not p.exists():
                p.write_bytes(mixedbox(messages, 100 + i, 75000))
            boxes.append(str(p))
        rates = {}
        for workers in (1, 4):
            for _ in range(3):
                out = Path(tempfile.mkdtemp(prefix=f"vorn-dask{workers}-", dir=folder))
                env = dict(os.environ, PYTHONPATH=str(Path(vorn.__file__).resolve().parents[1]))
                run = subprocess.run([sys.executable, str(HERE.parent / "examples" /
                                                          "dask_mailboxes.py"),
                                      "--workers", str(workers), *boxes], cwd=out,
                                     capture_output=True, text=True, env=env)
                last = run.stdout.splitlines()[-1]
                rate = float(last.rsplit("(", 1)[1].split()[0])
                if rate > rates.get(workers, 0):
                    rates[workers] = rate
                    best_line = last
                subprocess.run(["rm", "-rf", str(out)])
            print(f"Dask example, {label} mailboxes, {workers} worker(s): {best_line}")
        print(f"Dask example, {label} mailboxes: 4 workers {rates[4] / rates[1]:.1f}x one "
              f"(best of 3 each)")
    print("load:", os.getloadavg())

if __name__ == "__main__":
    main()
