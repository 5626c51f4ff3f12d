#!/usr/bin/env python3
"""tests/check-doc-frames.py against a page of worked frames that say
something else than the server does: it must name each fault at its line,
and only those.

    tests/check-doc-frames-faults.py CHECK_DOC_FRAMES SERVER
"""
import os
import re
import subprocess
import sys
import tempfile

# The page, and for each faulty line of it the start of its fault.
PAGE = """\
A frame in the text, `02 00 0D FF 22 00 00 00 00 00 00 CA F2`, that no block checks.

<!-- frame: answered -->
```
02 00 09 FF 22 00 00 01 66
```

<!-- frame: answered -->
```
02 00 0D FF 22 00 00 00 00 00 00 CA F0
02 00 0D FF 72 01 01 21 01 00 0A 04 EB
```

<!-- frame: bad_frame -->
```
02 00 16 FF 22 00 01 00 00 00 00 C2 00 06 41 42 43 44 45 46 5F 8A
```

<!-- frame: truncated -->
```
02 00 0D FF 22 00 00 00 00 00 00 CA F1
```

<!-- frame: dropped -->
```
02 00 06 FF FF 61
```

<!-- frame: truncated -->
no block

<!-- frame: truncated -->
```
02 00 06 FF FF 61
```
"""
FAULTS = {
    1: "the frame 02 00 0D FF 22 00 00 00 00 00 00 CA F2 stands in no marked block",
    3: "02 00 09 FF 22 00 00 01 66 got no answer; the log says: "
       "EVT: << 02 00 09 FF|22 00 00|01 66 ; EVT: Received truncated event notification",
    8: "the answer is 02 00 11 FF 72 01 02 24 0B 00 1E 61 01 00 1E FA 24, "
       "the page shows 02 00 0D FF 72 01 01 21 01 00 0A 04 EB",
    14: "02 00 16 FF 22 00 01 00 00 00 00 C2 00 06 41 42 43 44 45 46 5F 8A got the answer "
        "02 00 11 FF 72 01 02 22 07 00 14 41 01 00 14 70 E4, the page says bad_frame",
    19: "the log says ['EVT: << 02 00 0D FF|22 00 00 00 00 00 00|CA F1 ', 'EVT: Receive CRC error'",
    24: "unknown result 'dropped'",
    29: "the frame marker is not followed by a fenced block",
}


def main():
    check, server = sys.argv[1:3]
    with tempfile.TemporaryDirectory() as folder:
        page = os.path.join(folder, "page.md")
        with open(page, "w", encoding="utf-8") as f:
            f.write(PAGE)
        out = subprocess.run([sys.executable, check, server, page], capture_output=True, text=True, timeout=120)
    found = {}
    for line in out.stdout.splitlines():
        m = re.match(r"^.*page\.md:(\d+): (.*)$", line)
        if m:
            found.setdefault(int(m.group(1)), []).append(m.group(2))
    failures = []
    if out.returncode != 1:
        failures.append(f"exit {out.returncode}, expected 1")
    for number, fault in FAULTS.items():
        named = found.pop(number, [])
        if len(named) != 1 or not named[0].startswith(fault):
            failures.append(f"line {number}: expected '{fault}', got {named}")
    for number, named in sorted(found.items()):
        failures.append(f"line {number}: unexpected {named}")
    for failure in failures:
        print(failure)
    if failures:
        print(out.stdout + out.stderr)
        return 1
    print(f"check-doc-frames.py named each of {len(FAULTS)} faults")
    return 0


if __name__ == "__main__":
    sys.exit(main())
