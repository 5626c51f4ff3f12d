#!/usr/bin/env python3
"""Benchmark of the event history on a SQLite file of N rows (default
1,000,000), made with schema version 1 as the first release wrote it:
- opening it with orvikdemo-history, which migrates it to version 2;
- orvikdemo-history's CSV export against `sqlite3 -csv` on the same file and
  the same columns (and, with --base-tool, an earlier build of the tool on a
  version 1 copy), interleaved runs;
- the queries that the window's history view runs for each filter it offers
  (the count, and the first page of 256 rows in time order, ascending and
  descending) through Python's sqlite3 module, which hands the SQL to the same
  library; with --base-tool also on the version 1 copy with the old SQL.

Not part of the tests: figures from a busy machine mean little. Needs
python3 and the sqlite3 command-line program.

    bench/history.py --tool build/release/tools/history/orvikdemo-history
    bench/history.py --tool ... --base-tool OLD/orvikdemo-history --rows 200000 --repeat 5
"""

import argparse
import os
import random
import shutil
import sqlite3
import statistics
import subprocess
import tempfile
import time

# Version 1, as the first release made it; the tool migrates it.
SCHEMA = """
CREATE TABLE events (id INTEGER PRIMARY KEY, time TEXT NOT NULL, server TEXT NOT NULL,
  peer TEXT NOT NULL, scanner_id TEXT NOT NULL, uid_type TEXT NOT NULL, uid TEXT NOT NULL,
  buttons TEXT NOT NULL, action TEXT NOT NULL, answer TEXT NOT NULL, answer_sent INTEGER NOT NULL);
CREATE INDEX events_time ON events (time);
CREATE INDEX events_uid ON events (uid);
CREATE INDEX events_scanner_id ON events (scanner_id);
PRAGMA user_version = 1;
"""

COLUMNS = "time, server, peer, scanner_id, uid_type, uid, buttons, action, answer, answer_sent"


def fill(path, rows):
    db = sqlite3.connect(path)
    db.executescript(SCHEMA)
    rnd = random.Random(7)
    start = 1772870400  # 2026-03-07 08:00 UTC

    def gen():
        for i in range(rows):
            t = start + i * 0.25
            yield (time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(t)) + ".%03d" % int((t % 1) * 1000),
                   "dock-%d" % (i % 3), "10.0.0.%d:%d" % (i % 250, 40000 + i % 20000),
                   "SC%02d" % rnd.randrange(50), "EPC", "E28011%018X" % rnd.randrange(10**6),
                   "Trigger", rnd.choice(["Ok", "Bad, \"Tag\"", "Ding Ding", "Grüße"]),
                   "02000DFF7201012101000A04EB", 1)
    db.executemany("INSERT INTO events (%s) VALUES (?,?,?,?,?,?,?,?,?,?)" % COLUMNS, gen())
    db.commit()
    db.execute("PRAGMA journal_mode=WAL")
    db.close()


# The view's SQL (history/historyfilter.cpp): "action contains" is counted
# through the distinct action texts of the index on action; the first page
# reads them that way only when the count is at most SortedActionRows.
SORTED_ACTION_ROWS = 20000
DISTINCT_ACTIONS = ("action IN (WITH RECURSIVE actions(action_text) AS ("
                    "SELECT min(action) FROM events UNION ALL "
                    "SELECT (SELECT min(action) FROM events WHERE action > actions.action_text) "
                    "FROM actions WHERE actions.action_text IS NOT NULL) "
                    "SELECT action_text FROM actions WHERE instr(action_text, ?) > 0)")

DAY = ["2026-03-08 00:00:00.000", "2026-03-09 00:00:00.000"]
HOUR = ["2026-03-07 12:00:00.000", "2026-03-07 13:00:00.000"]
HALF_DAY = ["2026-03-07 12:00:00.000", "2026-03-08 00:00:00.000"]
# name: (terms, values); "ACTION" stands for the action term.
FILTERS = {
    "none": ([], []),
    "scanner": (["scanner_id = ?"], ["SC07"]),
    "time, one hour": (["time >= ?", "time < ?"], HOUR),
    "time, one day": (["time >= ?", "time < ?"], DAY),
    "uid": (["uid = ?"], ["E28011%018X" % 4242]),
    "action 'Tag'": (["ACTION"], ["Tag"]),
    "action 'i' (1 char)": (["ACTION"], ["i"]),
    "action 'zz' (none)": (["ACTION"], ["zz"]),
    "scanner + half day": (["time >= ?", "time < ?", "scanner_id = ?"], HALF_DAY + ["SC07"]),
    "scanner + action": (["scanner_id = ?", "ACTION"], ["SC07", "Ding"]),
}
ORDERS = {"asc": "time, id", "desc": "time DESC, id DESC"}


def where(terms, action):
    if not terms:
        return ""
    return " WHERE " + " AND ".join(action if t == "ACTION" else t for t in terms)


def timed(repeat, run):
    times = []
    for _ in range(repeat):
        t0 = time.perf_counter()
        run()
        times.append(time.perf_counter() - t0)
    return min(times), statistics.median(times)


def view_query(db, terms, values, order, version):
    """The count, then the first page of 256 rows, as the view runs them."""
    scan = where(terms, "instr(action, ?) > 0")
    indexed = where(terms, DISTINCT_ACTIONS) if version >= 2 else scan
    total = db.execute("SELECT count(*) FROM events" + indexed, values).fetchone()[0]
    chosen = indexed if version >= 2 and total <= SORTED_ACTION_ROWS else scan
    db.execute("SELECT %s FROM events%s ORDER BY %s" % (COLUMNS, chosen, order), values).fetchmany(256)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--base-tool", help="an earlier orvikdemo-history, run on a schema version 1 copy")
    parser.add_argument("--rows", type=int, default=1000000)
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "events.sqlite")
        fill(path, args.rows)
        old = os.path.join(tmp, "version1.sqlite")
        shutil.copyfile(path, old)
        print("rows %d (file %.0f MB), load average %s" % (args.rows, os.path.getsize(path) / 1e6,
                                                          " ".join("%.2f" % x for x in os.getloadavg())))
        t0 = time.perf_counter()
        subprocess.run([args.tool, "count", "--file", path], check=True, stdout=subprocess.DEVNULL)
        print("opening the version 1 file with --tool (migration to version 2): %.2f s, file %.0f MB"
              % (time.perf_counter() - t0, os.path.getsize(path) / 1e6))

        out = os.path.join(tmp, "out.csv")
        runs = [("orvikdemo-history", lambda: subprocess.run(
            [args.tool, "export", "--file", path, "-o", out], check=True, stderr=subprocess.DEVNULL))]
        if args.base_tool:
            runs.append(("earlier tool", lambda: subprocess.run(
                [args.base_tool, "export", "--file", old, "-o", out + ".base"], check=True,
                stderr=subprocess.DEVNULL)))
        runs.append(("sqlite3 -csv", lambda: subprocess.run(
            ["sqlite3", "-csv", "-header", path, "SELECT %s FROM events ORDER BY id" % COLUMNS],
            check=True, stdout=open(os.path.join(tmp, "cli.csv"), "wb"))))
        # Interleaved, so that a change of load falls on all of them alike.
        times = {name: [] for name, _ in runs}
        for _ in range(args.repeat):
            for name, run in runs:
                t0 = time.perf_counter()
                run()
                times[name].append(time.perf_counter() - t0)
        cli = min(times["sqlite3 -csv"])
        print("export CSV, %d runs interleaved:" % args.repeat)
        for name, values in times.items():
            print("  %-18s best %5.2f s, median %5.2f s, ratio to sqlite3 (best) %.2f"
                  % (name, min(values), statistics.median(values), min(values) / cli))
        if args.base_tool:
            same = open(out, "rb").read() == open(out + ".base", "rb").read()
            print("  the two tools' files are %s" % ("byte-identical" if same else "DIFFERENT"))

        dbs = [(2, sqlite3.connect(path))]
        if args.base_tool:
            dbs.append((1, sqlite3.connect(old)))
        print("view query (count + first 256 rows), ms, best / median of %d:" % args.repeat)
        print("  %-22s %-5s %17s %17s" % ("filter", "order", "version 2", "version 1" if args.base_tool else ""))
        for name, (terms, values) in FILTERS.items():
            for order_name, order in ORDERS.items():
                cells = []
                for version, db in dbs:
                    b, m = timed(args.repeat, lambda: view_query(db, terms, values, order, version))
                    cells.append("%7.1f / %7.1f" % (b * 1000, m * 1000))
                print("  %-22s %-5s %s" % (name, order_name, " ".join(cells)))
        print("load average %s" % " ".join("%.2f" % x for x in os.getloadavg()))


if __name__ == "__main__":
    main()
