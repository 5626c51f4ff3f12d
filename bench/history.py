#!/usr/bin/env python3
"""Benchmark of the event history on a SQLite file of N rows (default
1,000,000): orvikdemo-history's CSV export against `sqlite3 -csv` on the same
file and the same columns, and the queries that the window's history view
runs for a filter (the count, and the first page of 256 rows in time order),
through Python's sqlite3 module, which hands the SQL to the same library.

Not part of the tests: figures from a busy machine mean little. Needs
python3 and the sqlite3 command-line program.

    bench/history.py --tool build/dev/tools/history/orvikdemo-history
    bench/history.py --tool ... --rows 200000 --repeat 5
"""

import argparse
import os
import random
import sqlite3
import subprocess
import tempfile
import time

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


def best(repeat, run):
    times = []
    for _ in range(repeat):
        t0 = time.perf_counter()
        run()
        times.append(time.perf_counter() - t0)
    return min(times)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--rows", type=int, default=1000000)
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "events.sqlite")
        fill(path, args.rows)
        out = os.path.join(tmp, "out.csv")
        tool = best(args.repeat, lambda: subprocess.run(
            [args.tool, "export", "--file", path, "-o", out], check=True, stderr=subprocess.DEVNULL))
        with open(out, "rb") as f:
            lines = sum(1 for _ in f)
        cli = best(args.repeat, lambda: subprocess.run(
            ["sqlite3", "-csv", "-header", path, "SELECT %s FROM events ORDER BY id" % COLUMNS],
            check=True, stdout=open(os.path.join(tmp, "cli.csv"), "wb")))
        print("rows %d (file %.0f MB), CSV lines %d" % (args.rows, os.path.getsize(path) / 1e6, lines))
        print("export CSV: orvikdemo-history %.2f s, sqlite3 -csv %.2f s, ratio %.2f (at most 2 wanted)"
              % (tool, cli, tool / cli))

        db = sqlite3.connect(path)
        filters = {
            "scanner": ("WHERE scanner_id = ?", ["SC07"]),
            "time range": ("WHERE time >= ? AND time < ?", ["2026-03-07 12:00:00.000", "2026-03-07 13:00:00.000"]),
            "uid": ("WHERE uid = ?", ["E28011000000000000000F4240"[:24]]),
            "action contains": ("WHERE instr(action, ?) > 0", ["Tag"]),
            "scanner + time": ("WHERE time >= ? AND time < ? AND scanner_id = ?",
                               ["2026-03-07 12:00:00.000", "2026-03-08 00:00:00.000", "SC07"]),
        }
        for name, (where, values) in filters.items():
            def view():
                db.execute("SELECT count(*) FROM events " + where, values).fetchone()
                db.execute("SELECT %s FROM events %s ORDER BY time, id" % (COLUMNS, where), values).fetchmany(256)
            print("view query, %-15s %6.1f ms" % (name, best(args.repeat, view) * 1000))


if __name__ == "__main__":
    main()
