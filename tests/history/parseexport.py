#!/usr/bin/env python3
"""Reads an export of orvikdemo-history with Python's own csv or json module
and prints its rows as one JSON array, so the test compares values, not bytes."""
import csv
import json
import sys


def main():
    fmt, path = sys.argv[1], sys.argv[2]
    rows = []
    with open(path, encoding="utf-8", newline="") as f:
        if fmt == "csv":
            reader = csv.reader(f, strict=True)
            header = next(reader)
            for record in reader:
                if len(record) != len(header):
                    sys.exit("row with %d fields, header has %d" % (len(record), len(header)))
                rows.append(dict(zip(header, record)))
        else:
            for line in f:
                rows.append(json.loads(line))
    json.dump(rows, sys.stdout, ensure_ascii=True)


if __name__ == "__main__":
    main()
