#!/usr/bin/env python3
"""Keeps the README and the pages of docs/ true to the code.

- Every relative link of README.md and docs/*.md names a file that exists,
  and every #anchor a heading of that file (as GitHub makes anchors).
- Every INI key that the code reads is in the key table of
  docs/configuration.md, and every key of that table is read by the code.
- Every option of each program's --help is on that program's page.

    scripts/check-docs.py [--program NAME=BINARY ...]

Without --program only the links and the keys are checked. Exit 1 with one
line per fault.
"""
import argparse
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

# The sources that read the INI file.
SETTINGS_SOURCES = ["runtime/settingsfile.cpp", "mqtt/mqttsettings.cpp", "history/historysettings.cpp"]

# Qt's own options, which every Qt program's --help lists.
QT_OPTIONS = {"--help-all"}


def read(path):
    with open(os.path.join(ROOT, path), encoding="utf-8") as f:
        return f.read()


def markdown_files():
    files = ["README.md"]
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


def keys_in_code():
    keys = set()
    for source in SETTINGS_SOURCES:
        if not os.path.exists(os.path.join(ROOT, source)):
            continue
        text = read(source)
        # Keys read by name: value("K"), contains("K"), lineOf("K"), and the
        # typed readers text("K"), flag("K"), number("K").
        for key in re.findall(r"\b(?:value|contains|lineOf|text|flag|number)\(\s*QStringLiteral\(\"([^\"%]*[^\"%/])\"\)",
                              text):
            keys.add(key)
        # Keys held in a constant that is read.
        for name, key in re.findall(r"const QString (\w+Key) = QStringLiteral\(\"([^\"%]+)\"\)", text):
            if re.search(r"\b(?:value|contains|text|flag|number)\(\s*" + name + r"\b", text):
                keys.add(key)
        # A helper that reads "<Section>/" + name: its calls name the keys.
        for function, prefix in re.findall(
                r"\b(\w+)\(const IniDocument &ini, const char \*name[^{]*\{[^}]*?"
                r"QStringLiteral\(\"(\w+/)\"\) \+ QLatin1String\(name\)", text, flags=re.S):
            for name in re.findall(r"\b" + function + r"\(ini, \"(\w+)\"", text):
                keys.add(prefix + name)
        # The numbered entries of an array: tagKey(n, "UID") -> Tags/N/UID.
        for name in re.findall(r"\btagKey\([^,()]+,\s*\"(\w+)\"\)", text):
            keys.add(f"Tags/N/{name}")
    return keys


def keys_in_docs():
    keys = set()
    for line in read("docs/configuration.md").splitlines():
        m = re.match(r"^\|\s*`([^`]+)`\s*\|\s*`\[(\w+)\]`\s*\|", line)
        if not m:
            continue
        key, section = m.group(1), m.group(2)
        key = key.replace("\\", "/")
        keys.add(key if section == "General" else f"{section}/{key}")
    return keys


def check_keys(faults):
    code, docs = keys_in_code(), keys_in_docs()
    if not code:
        faults.append("no INI key found in " + ", ".join(SETTINGS_SOURCES))
    for key in sorted(code - docs):
        faults.append(f"docs/configuration.md: the code reads {key}, the key table does not list it")
    for key in sorted(docs - code):
        faults.append(f"docs/configuration.md: the key table lists {key}, which the code does not read")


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
    parser.add_argument("--program", action="append", default=[], metavar="NAME=BINARY")
    args = parser.parse_args()
    faults = []
    check_links(faults)
    check_keys(faults)
    check_options(args.program, faults)
    for fault in faults:
        print(fault)
    if faults:
        return 1
    print("docs check: links, INI keys and options agree")
    return 0


if __name__ == "__main__":
    sys.exit(main())
