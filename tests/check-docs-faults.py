#!/usr/bin/env python3
"""scripts/check-docs.py against a key table with one fault put in: each
must fail the check with exactly the lines that name it.

    tests/check-docs-faults.py CHECK_DOCS SETTINGS_TABLE
"""
import os
import re
import subprocess
import sys
import tempfile

PAGE = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "docs", "configuration.md")

# name, a row of the page (regex), what the row becomes, the faults expected
CASES = [
    ("row too few", r"^\| `Logging` \|.*\n", "",
     ["the settings declare Logging, the key table does not list it"]),
    ("row too many", r"^(\| `Logging` \|.*\n)", r"\1| `Logging.Level` | `[General]` | `0` | start | made up |\n",
     ["the key table lists Logging.Level, which no setting declares"]),
    ("row in another section", r"^\| `Tls` \| `\[Mqtt\]`", r"| `Tls` | `[History]`",
     ["the settings declare Mqtt/Tls, the key table does not list it",
      "the key table lists History/Tls, which no setting declares"]),
    ("row twice", r"^(\| `Qos` \|.*\n)", r"\1\1", ["the key table lists Mqtt/Qos twice"]),
    ("Applies differs", r"^(\| `N\\UID` \| `\[Tags\]` \| none \| )reload", r"\1start",
     ["Tags/N/UID applies at start in the key table, at reload in its declaration"]),
    ("default differs", r"^(\| `Listen\.Port` \| `\[General\]` \| )`20002`", r"\1`20003`",
     ["the key table gives Listen.Port the default 20003, its declaration 20002"]),
]


def main():
    check, table = sys.argv[1:3]
    with open(PAGE, encoding="utf-8") as f:
        page = f.read()
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        for name, row, becomes, faults in CASES:
            changed, count = re.subn(row, becomes, page, flags=re.M)
            if count != 1:
                failures.append(f"{name}: {count} rows of {PAGE} match {row}")
                continue
            copy = os.path.join(folder, "configuration.md")
            with open(copy, "w", encoding="utf-8") as f:
                f.write(changed)
            out = subprocess.run([sys.executable, check, "--settings-table", table, "--configuration-page", copy],
                                 capture_output=True, text=True, timeout=120)
            expected = [f"{copy}: {fault}" for fault in faults]
            if out.returncode != 1 or out.stdout.splitlines() != expected:
                failures.append(f"{name}: exit {out.returncode}, expected 1 and {expected}, got:\n"
                                f"{out.stdout}{out.stderr}")
    for failure in failures:
        print(failure)
    if failures:
        return 1
    print(f"check-docs.py named each of {len(CASES)} faults")
    return 0


if __name__ == "__main__":
    sys.exit(main())
