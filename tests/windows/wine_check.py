#!/usr/bin/env python3
"""The Windows programs under Wine, used as a user would.

  server     orvikdemo-server.exe answers the Linux simulator with the same
             frames as the Linux server for a table of tags, writes its
             history, keeps a hand-edited INI byte for byte, and stops in
             order on Ctrl+C.
  window     orvikdemo.exe on a virtual display shows its window, answers a
             scanner and keeps the row; a screenshot is saved.
  installer  the installer installs silently, the installed server answers,
             the uninstaller removes the programs and keeps the user's files.

Usage: wine_check.py --windows-bin DIR --linux-bin DIR --setup EXE --out DIR
Needs WINEPREFIX set to a prefix of its own (scripts/windows/test.sh).
"""

import argparse
import os
import re
import signal
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

WAIT = 120  # seconds for anything to happen under Wine; generous on purpose

# A hand-edited INI: CRLF line ends, comments, blank lines, keys in an order
# of the user's own. The server must leave every byte of it as it is.
HAND_EDITED_INI = (
    "; scanners at the front desk\r\n"
    "[General]\r\n"
    "Logging=true\r\n"
    "\r\n"
    "[Listen]\r\n"
    "IpAddress=127.0.0.1\r\n"
    "Port=20002\r\n"
    "\r\n"
    "[Tags]\r\n"
    "; green for the badge, buzz for the box\r\n"
    "1\\UID=123456\r\n"
    "1\\Action=Badge_LED-Green,0,10\r\n"
    "2\\UID=E20000112233\r\n"
    "2\\Action=Box_BUZZ,1,5_LED-Red,1,5\r\n"
    "3\\UID=ABC123\r\n"
    "3\\Action=Door_LOCK,0,30\r\n"
    "4\\UID=ff00\r\n"
    "4\\Action=Silent\r\n"
    "size=4\r\n"
)

# What a scanner sends: simulator options; the answers must be equal.
EXCHANGES = [
    ["--barcode", "123456"],
    ["--epc", "E20000112233", "--buttons", "trigger"],
    ["--barcode", "ABC123", "--scanner-id", "desk-2"],
    ["--epc-tid", "ff00"],
    ["--barcode", "not-a-tag"],
]


class Program:
    """A running program whose stderr lines are collected."""

    def __init__(self, argv, env=None):
        self.lines = []
        self.lock = threading.Lock()
        self.process = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                        env=env, start_new_session=True)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for raw in self.process.stderr:
            with self.lock:
                self.lines.append(raw.decode("utf-8", "replace").rstrip("\r\n"))

    def wait_for_line(self, pattern, timeout=WAIT):
        deadline = time.monotonic() + timeout
        regex = re.compile(pattern)
        while time.monotonic() < deadline:
            with self.lock:
                for line in self.lines:
                    match = regex.search(line)
                    if match:
                        return match
            if self.process.poll() is not None:
                break
            time.sleep(0.1)
        raise AssertionError("no line matching %r; stderr was:\n%s" % (pattern, "\n".join(self.lines)))

    def port(self):
        return int(self.wait_for_line(r"Listening on [0-9.]+:(\d+)").group(1))

    def interrupt(self, timeout=WAIT):
        self.process.send_signal(signal.SIGINT)
        return self.process.wait(timeout)

    def kill(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()


def wine(*args):
    return ["wine", *args]


def windows_path(path):
    return subprocess.run(["winepath", "-w", path], check=True, capture_output=True,
                          text=True).stdout.strip()


def exchange(linux_bin, port, options):
    run = subprocess.run([os.path.join(linux_bin, "orvikdemo-scanner"), "--port", str(port),
                          "--timeout", "20000", "-v", *options],
                         capture_output=True, text=True, timeout=WAIT)
    # The frames and the outputs in words; the round trip differs by nature.
    lines = [line for line in run.stdout.splitlines() if not line.startswith("Round trip")]
    return run.returncode, lines


def history_rows(folder):
    path = os.path.join(folder, "events.sqlite")
    with sqlite3.connect("file:%s?mode=ro" % path, uri=True) as db:
        return db.execute("SELECT scanner_id, uid, action FROM events ORDER BY id").fetchall()


def wait_until(condition, what, timeout=WAIT):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.2)
    raise AssertionError("timed out waiting for " + what)


def check_server(args, work):
    linux_dir = os.path.join(work, "linux-config")
    win_dir = os.path.join(work, "windows-config")
    for folder in (linux_dir, win_dir):
        os.makedirs(folder)
        with open(os.path.join(folder, "ovd.ini"), "wb") as f:
            f.write(HAND_EDITED_INI.encode())

    linux = Program([os.path.join(args.linux_bin, "orvikdemo-server"), "--config-dir", linux_dir,
                     "--port", "0"])
    windows = Program(wine(os.path.join(args.windows_bin, "orvikdemo-server.exe"), "--config-dir",
                           windows_path(win_dir), "--port", "0"))
    try:
        linux_port, windows_port = linux.port(), windows.port()
        for options in EXCHANGES:
            expected = exchange(args.linux_bin, linux_port, options)
            got = exchange(args.linux_bin, windows_port, options)
            if got != expected:
                raise AssertionError("%s: Windows answered\n%s\nLinux answered\n%s"
                                     % (" ".join(options), "\n".join(got[1]), "\n".join(expected[1])))
            print("  same answer: %-45s %s" % (" ".join(options), expected[1][1] if len(expected[1]) > 1 else ""))
        code = windows.interrupt()
        if code != 0:
            raise AssertionError("orvikdemo-server.exe ended with %d on Ctrl+C:\n%s"
                                 % (code, "\n".join(windows.lines)))
        linux.interrupt()
    finally:
        windows.kill()
        linux.kill()

    with open(os.path.join(win_dir, "ovd.ini"), "rb") as f:
        kept = f.read()
    if kept != HAND_EDITED_INI.encode():
        raise AssertionError("the hand-edited INI changed:\n%r" % kept)
    print("  the hand-edited INI is unchanged, byte for byte (CRLF kept)")
    rows = history_rows(win_dir)
    if len(rows) != len(EXCHANGES) or rows != history_rows(linux_dir):
        raise AssertionError("history rows differ: %r" % rows)
    print("  history: %d rows, the same as on Linux" % len(rows))
    log = open(os.path.join(win_dir, "ovd.log"), encoding="utf-8").read()
    if "EVT: Terminated" not in log:
        raise AssertionError("no log lines in ovd.log")


def check_window(args, work):
    folder = os.path.join(work, "window-config")
    os.makedirs(folder)
    with open(os.path.join(folder, "ovd.ini"), "wb") as f:
        f.write(HAND_EDITED_INI.encode())
    window = Program(wine(os.path.join(args.windows_bin, "orvikdemo.exe"), "--config-dir",
                          windows_path(folder), "--port", "0"))
    try:
        port = window.port()
        code, lines = exchange(args.linux_bin, port, ["--barcode", "123456", "--scanner-id", "wine-desk"])
        if code != 0 or "LED-Green" not in " ".join(lines):
            raise AssertionError("the window answered %d: %s" % (code, lines))
        wait_until(lambda: os.path.exists(os.path.join(folder, "events.sqlite"))
                   and len(history_rows(folder)) == 1, "the window's history row")
        # The table shows the row at the next drain, 200 ms later at most.
        time.sleep(1)
        shot = os.path.join(args.out, "windows-window.png")
        subprocess.run(["import", "-window", "root", shot], check=True, timeout=WAIT)
        print("  answered, row stored, screenshot: " + shot)
    finally:
        window.kill()


def check_installer(args, work):
    prefix = os.environ["WINEPREFIX"]
    installed = os.path.join(prefix, "drive_c", "Program Files", "OrvikDemo")
    started = time.monotonic()
    subprocess.run(wine(args.setup, "/S"), check=True, timeout=WAIT * 2,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for name in ("orvikdemo.exe", "orvikdemo-server.exe", "orvikdemo-scanner.exe",
                 "orvikdemo-history.exe", "Uninstall.exe"):
        if not os.path.isfile(os.path.join(installed, name)):
            raise AssertionError("not installed: " + name)
    print("  silent install: %.1f s" % (time.monotonic() - started))

    folder = os.path.join(work, "installed-config")
    os.makedirs(folder)
    server = Program(wine("C:\\Program Files\\OrvikDemo\\orvikdemo-server.exe", "--config-dir",
                          windows_path(folder), "--port", "0", "--address", "127.0.0.1"))
    try:
        code, lines = exchange(args.linux_bin, server.port(), ["--barcode", "123456"])
        if code != 0:
            raise AssertionError("the installed server did not answer: %s" % lines)
        server.interrupt()
    finally:
        server.kill()
    print("  the installed server answered")

    started = time.monotonic()
    # The uninstaller copies itself away and returns at once; the removal
    # follows.
    subprocess.run(wine("C:\\Program Files\\OrvikDemo\\Uninstall.exe", "/S"), check=True,
                   timeout=WAIT, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_until(lambda: not os.path.exists(installed), "the uninstaller to remove " + installed)
    if not os.path.isfile(os.path.join(folder, "ovd.ini")):
        raise AssertionError("the uninstaller took the user's ovd.ini")
    print("  silent uninstall: %.1f s; the user's ovd.ini stays" % (time.monotonic() - started))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--windows-bin", required=True)
    parser.add_argument("--linux-bin", required=True)
    parser.add_argument("--setup", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("checks", nargs="*", default=["server", "window", "installer"])
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    checks = {"server": check_server, "window": check_window, "installer": check_installer}
    with tempfile.TemporaryDirectory(prefix="ovd-wine-") as work:
        for name in args.checks:
            started = time.monotonic()
            print("wine %s:" % name, flush=True)
            checks[name](args, work)
            print("wine %s: passed in %.1f s" % (name, time.monotonic() - started), flush=True)


if __name__ == "__main__":
    try:
        main()
    except AssertionError as failure:
        print("FAILED: %s" % failure, file=sys.stderr)
        sys.exit(1)
