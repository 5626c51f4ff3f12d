#!/usr/bin/env python3
"""Benchmark of the event history on a SQLite file of N rows (default
1,000,000), which orvikdemo-history creates with the program's own schema
(the tool brings an empty file to the current version) and this script fills:
- orvikdemo-history's CSV export against `sqlite3 -csv` on the same file and
  the same columns (and, with --base-tool, an earlier build of the tool that
  reads the same schema version, on a copy), interleaved runs;
- the queries that the window's history view runs for each filter it offers
  (the count, and the first page of 256 rows in time order, ascending and
  descending) through Python's sqlite3 module, which hands the SQL to the same
  library.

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

COLUMNS = "time, server, peer, scanner_id, uid_type, uid, buttons, action, answer, answer_sent"


def fill(tool, path, rows):
    # An empty file is an empty SQLite database: opening it makes the schema.
    open(path, "wb").close()
    subprocess.run([tool, "count", "--file", path], check=True, stdout=subprocess.DEVNULL)
    db = sqlite3.connect(path)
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
    db.close()


# The view's SQL (history/historyfilter.cpp, history/historyquery.cpp):
# "action contains" is counted through the distinct action texts of the index
# on action; the first page reads them that way only when the count is at
# most SortedActionRows.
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


def view_query(db, terms, values, order):
    """The count, then the first page of 256 rows, as the view runs them."""
    scan = where(terms, "instr(action, ?) > 0")
    indexed = where(terms, DISTINCT_ACTIONS)
    total = db.execute("SELECT count(*) FROM events" + indexed, values).fetchone()[0]
    chosen = indexed if total <= SORTED_ACTION_ROWS else scan
    db.execute("SELECT %s FROM events%s ORDER BY %s" % (COLUMNS, chosen, order), values).fetchmany(256)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--base-tool", help="an earlier orvikdemo-history of the same schema version, run on a copy")
    parser.add_argument("--rows", type=int, default=1000000)
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "events.sqlite")
        fill(args.tool, path, args.rows)
        copy = os.path.join(tmp, "copy.sqlite")
        shutil.copyfile(path, copy)
        print("rows %d (file %.0f MB), load average %s" % (args.rows, os.path.getsize(path) / 1e6,
                                                          " ".join("%.2f" % x for x in os.getloadavg())))

        out = os.path.join(tmp, "out.csv")
        runs = [("orvikdemo-history", lambda: subprocess.run(
            [args.tool, "export", "--file", path, "-o", out], check=True, stderr=subprocess.DEVNULL))]
        if args.base_tool:
            runs.append(("earlier tool", lambda: subprocess.run(
                [args.base_tool, "export", "--file", copy, "-o", out + ".base"], check=True,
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

        db = sqlite3.connect(path)
        print("view query (count + first 256 rows), ms, best / median of %d:" % args.repeat)
        print("  %-22s %-5s %17s" % ("filter", "order", "time"))
        for name, (terms, values) in FILTERS.items():
            for order_name, order in ORDERS.items():
                b, m = timed(args.repeat, lambda: view_query(db, terms, values, order))
                print("  %-22s %-5s %7.1f / %7.1f" % (name, order_name, b * 1000, m * 1000))
        print("load average %s" % " ".join("%.2f" % x for x in os.getloadavg()))


if __name__ == "__main__":
    main()
