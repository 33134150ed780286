#!/usr/bin/env python3
"""Extract every attachment of many mailboxes at once, with vorn over Dask.

    python3 examples/dask_mailboxes.py [--workers N] [--scheduler ADDRESS] MAILBOX...

Each mailbox is one task of a dask.bag: vorn.scan lists its files (what ``vorn -t`` lists)
and vorn.extract makes them (what ``vorn -dc`` does) in a folder of its own under the current
folder, named after the mailbox. One summary line per mailbox follows, then the totals; the
exit code is 1 when a mailbox could not be read or held a damaged file.

Without --scheduler the tasks run on a local cluster of N worker processes (one thread each:
vorn releases the interpreter's lock, but a process per core keeps Python's own work apart
too). With --scheduler tcp://HOST:8786 the same code runs on a distributed cluster
(``dask scheduler`` on one machine, ``dask worker tcp://HOST:8786`` on each of the others);
every worker must see the mailboxes and the current folder under the same paths (a shared
file system), and have the vorn module installed.
"""

from __future__ import annotations

import argparse
import os
import sys
import time
from typing import Dict, List

import dask.bag as db
from dask.distributed import Client, LocalCluster

import vorn


def folders(mailboxes: List[str]) -> List[str]:
    """A folder of its own for each mailbox, in the current folder: its name, with .1, .2, ...
    after a name an earlier mailbox took (two folders' "mbox", say)."""
    taken, out = set(), []
    for m in mailboxes:
        base = os.path.basename(os.path.normpath(m)) or "mailbox"
        name, n = base, 0
        while name in taken:
            n += 1
            name = f"{base}.{n}"
        taken.add(name)
        out.append(os.path.abspath(name))
    return out


def extractone(job: Dict[str, str]) -> Dict[str, object]:
    """One mailbox: its files listed and made in its folder; what became of them."""
    row: Dict[str, object] = {"mailbox": job["mailbox"], "folder": job["folder"], "files": 0,
                              "whole": 0, "made": 0, "failures": [], "error": ""}
    try:
        entries = vorn.scan(job["mailbox"])
    except vorn.NotEncoded:
        return row
    except vorn.Error as e:
        row["error"] = e.why
        return row
    row["files"] = len(entries)
    row["whole"] = sum(e.whole for e in entries)
    row["failures"] = [f"{e.name}: {e.state}" for e in entries if not e.whole]
    os.makedirs(job["folder"], exist_ok=True)
    try:
        row["made"] = len(vorn.extract(job["mailbox"], job["folder"]))
    except vorn.Error as e:
        row["error"] = e.why
    return row


def summary(row: Dict[str, object]) -> str:
    line = (f"{row['mailbox']}: {row['files']} files, {row['whole']} whole, {row['made']} made "
            f"in {os.path.relpath(str(row['folder']))}")
    failures = list(row["failures"])  # type: ignore[call-overload]
    if failures:
        line += f"; {len(failures)} failed: " + "; ".join(failures)
    if row["error"]:
        line += f"; {row['error']}"
    return line


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("mailboxes", nargs="+", metavar="MAILBOX")
    parser.add_argument("--workers", type=int, default=min(4, os.cpu_count() or 1),
                        help="worker processes of the local cluster (default: 4 at most)")
    parser.add_argument("--scheduler", help="address of a running Dask scheduler to use instead")
    args = parser.parse_args()

    jobs = [{"mailbox": os.path.abspath(m), "folder": f}
            for m, f in zip(args.mailboxes, folders(args.mailboxes))]
    if args.scheduler:
        client = Client(args.scheduler)
        cluster = None
    else:
        cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                               dashboard_address=None)
        client = Client(cluster)
    try:
        # Each worker imports vorn once, before the clock starts: the figure is the work's.
        client.run(lambda: __import__("vorn") and None)
        # One partition a mailbox: each is a task, and the workers take them as they free.
        start = time.perf_counter()
        rows = db.from_sequence(jobs, npartitions=len(jobs)).map(extractone).compute()
        seconds = time.perf_counter() - start
    finally:
        client.close()
        if cluster is not None:
            cluster.close()

    failed = 0
    for row, given in zip(rows, args.mailboxes):
        row["mailbox"] = given
        print(summary(row))
        failed += bool(row["failures"] or row["error"])
    files = sum(int(r["files"]) for r in rows)  # type: ignore[call-overload]
    whole = sum(int(r["whole"]) for r in rows)  # type: ignore[call-overload]
    size = sum(os.path.getsize(j["mailbox"]) for j in jobs) / 1e6
    print(f"{len(rows)} mailboxes, {files} files, {whole} whole, {failed} with failures; "
          f"{size:.1f} MB in {seconds:.2f} s ({size / seconds:.0f} MB/s)")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
