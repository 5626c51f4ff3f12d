#!/usr/bin/env python3
"""Keeps the README and the pages of docs/ true to the code.

- Every relative link of README.md and docs/*.md names a file that exists,
  and every #anchor a heading of that file (as GitHub makes anchors).
- Every INI key that the settings declare is in the key table of
  docs/configuration.md, with the same Applies and, where the table gives
  one in `code`, the same default; every key of that table is declared.
  The declarations come from the build's ovd-settings-table, which prints
  them as JSON lines.
- Every option of each program's --help is on that program's page.

    scripts/check-docs.py [--settings-table BINARY] [--configuration-page FILE]
                          [--program NAME=BINARY ...]

Without --settings-table the keys are not checked, without --program the
options are not. Exit 1 with one line per fault.
"""
import argparse
import json
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Where each program's options are described.
PROGRAM_PAGES = {
    "orvikdemo": "docs/window.md",
    "orvikdemo-server": "docs/service.md",
    "orvikdemo-scanner": "docs/simulator.md",
    "orvikdemo-log2pcap": "docs/wireshark.md",
    "orvikdemo-history": "docs/history.md",
}

CONFIGURATION_PAGE = "docs/configuration.md"

# Qt's own options, which every Qt program's --help lists.
QT_OPTIONS = {"--help-all"}


def read(path):
    with open(os.path.join(ROOT, path), encoding="utf-8") as f:
        return f.read()


def markdown_files():
    files = ["README.md", "CONTRIBUTING.md"]
    for name in sorted(os.listdir(os.path.join(ROOT, "docs"))):
        if name.endswith(".md"):
            files.append("docs/" + name)
    return files


def without_code(text):
    """The text without fenced blocks and inline code, where a link is no link."""
    text = re.sub(r"^```.*?^```", "", text, flags=re.S | re.M)
    return re.sub(r"`[^`\n]*`", "", text)


def anchors(text):
    """The anchors of the headings of a page, as GitHub makes them."""
    result = set()
    seen = {}
    for line in re.sub(r"^```.*?^```", "", text, flags=re.S | re.M).splitlines():
        m = re.match(r"^#{1,6}\s+(.*?)\s*#*\s*$", line)
        if not m:
            continue
        slug = m.group(1).strip().lower()
        slug = re.sub(r"[^\w\- ]", "", slug)
        slug = slug.replace(" ", "-")
        n = seen.get(slug, 0)
        seen[slug] = n + 1
        result.add(slug if n == 0 else f"{slug}-{n}")
    return result


def check_links(faults):
    for page in markdown_files():
        text = read(page)
        for target in re.findall(r"\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)", without_code(text)):
            if re.match(r"^[a-z]+:", target):
                continue  # an address outside the checkout
            path, _, anchor = target.partition("#")
            if path:
                resolved = os.path.normpath(os.path.join(os.path.dirname(page), path))
                if not os.path.exists(os.path.join(ROOT, resolved)):
                    faults.append(f"{page}: link to {target}: no file {resolved}")
                    continue
            else:
                resolved = page
            if anchor and resolved.endswith(".md") and anchor not in anchors(read(resolved)):
                faults.append(f"{page}: link to {target}: no heading #{anchor} in {resolved}")


def declared_settings(binary, faults):
    """The declarations as ovd-settings-table prints them, by key."""
    out = subprocess.run([binary], capture_output=True, text=True, timeout=60)
    if out.returncode != 0:
        faults.append(f"{binary} exited with {out.returncode}: {out.stderr.strip()}")
        return {}
    settings = {}
    for line in out.stdout.splitlines():
        setting = json.loads(line)
        settings[setting["key"]] = setting
    return settings


def documented_settings(page, faults):
    """The rows of the page's key table by key, as QSettings names the key."""
    rows = {}
    with open(os.path.join(ROOT, page), encoding="utf-8") as f:
        lines = f.read().splitlines()
    for line in lines:
        m = re.match(r"^\|\s*`([^`]+)`\s*\|\s*`\[(\w+)\]`\s*\|([^|]*)\|([^|]*)\|", line)
        if not m:
            continue
        key = m.group(1).replace("\\", "/")
        section = m.group(2)
        key = key if section == "General" else f"{section}/{key}"
        if key in rows:
            faults.append(f"{page}: the key table lists {key} twice")
        rows[key] = {"default": m.group(3).strip(), "applies": m.group(4).strip()}
    return rows


def check_keys(table, page, faults):
    declared = declared_settings(table, faults)
    documented = documented_settings(page, faults)
    if not declared:
        faults.append(f"{table} declares no INI key")
    for key in sorted(declared.keys() - documented.keys()):
        faults.append(f"{page}: the settings declare {key}, the key table does not list it")
    for key in sorted(documented.keys() - declared.keys()):
        faults.append(f"{page}: the key table lists {key}, which no setting declares")
    for key in sorted(declared.keys() & documented.keys()):
        setting, row = declared[key], documented[key]
        if row["applies"] != setting["applies"]:
            faults.append(f"{page}: {key} applies at {row['applies']} in the key table, "
                          f"at {setting['applies']} in its declaration")
        # A default in code is the value itself; prose ("the host name")
        # describes one that the program works out.
        written = re.match(r"^`([^`]*)`", row["default"])
        if written and setting["default"] and written.group(1) != setting["default"]:
            faults.append(f"{page}: the key table gives {key} the default {written.group(1)}, "
                          f"its declaration {setting['default']}")


def check_options(programs, faults):
    for entry in programs:
        name, _, binary = entry.partition("=")
        page = PROGRAM_PAGES.get(name)
        if not page:
            faults.append(f"no page known for the program {name}")
            continue
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        out = subprocess.run([binary, "--help"], capture_output=True, text=True, env=env, timeout=60)
        if out.returncode != 0:
            faults.append(f"{name} --help exited with {out.returncode}: {out.stderr.strip()}")
            continue
        options = set(re.findall(r"^\s+(?:-\w,\s+)?(--[\w-]+)", out.stdout, flags=re.M)) - QT_OPTIONS
        if not options:
            faults.append(f"{name} --help lists no option")
        text = read(page) if os.path.exists(os.path.join(ROOT, page)) else ""
        for option in sorted(options):
            if not re.search(re.escape(option) + r"(?![\w-])", text):
                faults.append(f"{page}: the option {option} of {name} is not described")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--settings-table", metavar="BINARY")
    parser.add_argument("--configuration-page", metavar="FILE", default=CONFIGURATION_PAGE)
    parser.add_argument("--program", action="append", default=[], metavar="NAME=BINARY")
    args = parser.parse_args()
    faults = []
    checked = ["links"]
    check_links(faults)
    if args.settings_table:
        check_keys(args.settings_table, args.configuration_page, faults)
        checked.append("INI keys")
    if args.program:
        check_options(args.program, faults)
        checked.append("options")
    for fault in faults:
        print(fault)
    if faults:
        return 1
    print(f"docs check: {', '.join(checked)} agree")
    return 0


if __name__ == "__main__":
    sys.exit(main())
