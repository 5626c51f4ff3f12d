#!/usr/bin/env python3
"""The Windows programs under Wine, used as a user would.

  server     orvikdemo-server.exe answers the Linux simulator with the same
             frames as the Linux server for a table of tags, writes its
             history, reads a saved INI again, keeps a hand-edited INI byte
             for byte, and stops in order on Ctrl+C.
  service    registered with --install-service, started and stopped by the
             Service Control Manager, it answers, stores and logs; then
             --uninstall-service removes it.
  window     orvikdemo.exe in a Wine desktop on a virtual display shows its
             window, answers a scanner and keeps the row; a screenshot is
             saved.
  installer  the installer installs silently with the service, the service
             answers, the uninstaller removes programs, menu and service and
             keeps the user's files.

Usage: wine_check.py --windows-bin DIR --linux-bin DIR --setup EXE --out DIR
Needs WINEPREFIX set to a prefix of its own (scripts/windows/test.sh).
"""

import argparse
import contextlib
import json
import os
import re
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

WAIT = 120  # seconds for anything to happen under Wine; generous on purpose

# A hand-edited INI: CRLF line ends, comments, blank lines, keys in an order
# of the user's own. The server must leave every byte of it as it is.
HAND_EDITED_INI = (
    "; scanners at the front desk\r\n"
    "[General]\r\n"
    "Logging=true\r\n"
    "; the port the scanners are set to\r\n"
    "Listen.Port=20002\r\n"
    "Listen.IpAddress=0.0.0.0\r\n"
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


@contextlib.contextmanager
def prefix_kept_up():
    """A console that waits for input, for as long as the block runs.

    Wine ends its system processes, the service manager and its services
    among them, once the last other program of the prefix has ended: without
    one, a service started by `net start` is gone when `net` returns, and
    the manager that starts again for the next command starts a service
    marked to start with Windows by itself."""
    console = subprocess.Popen(wine("cmd"), stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        yield
    finally:
        console.stdin.close()
        try:
            console.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            console.kill()
            console.wait()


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


def exchange_when_up(linux_bin, port, options):
    """exchange(), tried again until a program that is still starting answers."""
    deadline = time.monotonic() + WAIT
    while True:
        code, lines = exchange(linux_bin, port, options)
        if code == 0 or time.monotonic() > deadline:
            return code, lines
        time.sleep(0.5)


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
                     "--port", "0", "--web-port", "0"])
    windows = Program(wine(os.path.join(args.windows_bin, "orvikdemo-server.exe"), "--config-dir",
                           windows_path(win_dir), "--port", "0", "--web-port", "0"))
    try:
        linux_port, windows_port = linux.port(), windows.port()
        web_port = int(windows.wait_for_line(r"Web interface on http://127\.0\.0\.1:(\d+)/").group(1))
        for options in EXCHANGES:
            expected = exchange(args.linux_bin, linux_port, options)
            got = exchange(args.linux_bin, windows_port, options)
            if got != expected:
                raise AssertionError("%s: Windows answered\n%s\nLinux answered\n%s"
                                     % (" ".join(options), "\n".join(got[1]), "\n".join(expected[1])))
            print("  same answer: %-45s %s" % (" ".join(options), expected[1][1] if len(expected[1]) > 1 else ""))
        # A save by hand is read at once, as on Linux: no SIGHUP on Windows.
        edited = HAND_EDITED_INI.replace("Badge_LED-Green,0,10", "Changed_LED-Blue,0,10")
        with open(os.path.join(win_dir, "ovd.ini"), "wb") as f:
            f.write(edited.encode())
        windows.wait_for_line(r"Tags reloaded from .*: 4 entries")
        code, lines = exchange(args.linux_bin, windows_port, ["--barcode", "123456"])
        if code != 0 or "LED-Blue" not in " ".join(lines):
            raise AssertionError("after the save the server answered %d: %s" % (code, lines))
        print("  a save of ovd.ini is read again at once")
        check_web(web_port, len(EXCHANGES) + 1)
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
    if kept != edited.encode():
        raise AssertionError("the hand-edited INI changed:\n%r" % kept)
    print("  the hand-edited INI is unchanged, byte for byte (CRLF kept)")
    rows = history_rows(win_dir)
    if len(rows) != len(EXCHANGES) + 1 or rows[:-1] != history_rows(linux_dir):
        raise AssertionError("history rows differ: %r" % rows)
    print("  history: the same %d rows as on Linux, and the one after the save" % len(EXCHANGES))
    log = open(os.path.join(win_dir, "ovd.log"), encoding="utf-8").read()
    if "EVT: Terminated" not in log:
        raise AssertionError("no log lines in ovd.log")


def web_get(port, path):
    with urllib.request.urlopen("http://127.0.0.1:%d%s" % (port, path), timeout=WAIT) as answer:
        return answer.status, answer.read().decode()


def check_web(port, events):
    """The Windows server's web interface, asked from Linux over loopback."""
    status, body = web_get(port, "/livez")
    if (status, body.strip()) != (200, "ok"):
        raise AssertionError("/livez answered %d %r" % (status, body))
    # The events reach the interface with the next drain of the host.
    wait_until(lambda: len(json.loads(web_get(port, "/api/v1/events?limit=100")[1])["events"]) >= events,
               "%d events in /api/v1/events" % events)
    status, body = web_get(port, "/api/v1/events?limit=100")
    got = json.loads(body)["events"]
    if status != 200 or len(got) != events or got[0]["uid"] != "123456":
        raise AssertionError("/api/v1/events answered %d with %d events: %s" % (status, len(got), body[:500]))
    status, body = web_get(port, "/metrics")
    counted = sum(int(n) for n in re.findall(r'^orvikdemo_events_total\{result="\w+"\} (\d+)$', body, re.M))
    if status != 200 or counted != events or not re.search(r"^process_resident_memory_bytes [1-9]", body, re.M):
        raise AssertionError("/metrics answered %d:\n%s" % (status, body[:2000]))
    status, body = web_get(port, "/")
    if status != 200 or "app.js" not in body:
        raise AssertionError("/ answered %d: %s" % (status, body[:500]))
    print("  web interface: /livez, the page, the %d events and their counts in /metrics" % events)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def check_service(args, work):
    folder = os.path.join(work, "service-config")
    os.makedirs(folder)
    with open(os.path.join(folder, "ovd.ini"), "wb") as f:
        f.write(HAND_EDITED_INI.encode())
    with prefix_kept_up():
        registered_and_run(args, folder)


def service_log_when_stopped(folder):
    """The service's log once the manager says it stopped and its stop has
    written the listener's last line, or as it is after WAIT seconds."""
    path = os.path.join(folder, "ovd.log")
    deadline = time.monotonic() + WAIT
    log = ""
    while time.monotonic() < deadline:
        state = subprocess.run(wine("sc", "query", "OrvikDemo"), capture_output=True, text=True, timeout=WAIT)
        if os.path.exists(path):
            log = open(path, encoding="utf-8").read()
        if "STOPPED" in state.stdout and "SRV: Terminated" in log:
            break
        time.sleep(0.2)
    return log


def registered_and_run(args, folder):
    server = os.path.join(args.windows_bin, "orvikdemo-server.exe")
    port = free_port()
    registered = subprocess.run(wine(server, "--install-service", "--config-dir", windows_path(folder),
                                     "--port", str(port)), capture_output=True, text=True, timeout=WAIT)
    if registered.returncode != 0:
        raise AssertionError("--install-service failed: %s" % registered.stderr)
    print("  " + registered.stdout.strip())
    try:
        subprocess.run(wine("net", "start", "OrvikDemo"), check=True, capture_output=True, timeout=WAIT)
        code, lines = exchange_when_up(args.linux_bin, port, ["--barcode", "123456", "--scanner-id", "svc"])
        if code != 0 or "LED-Green" not in " ".join(lines):
            raise AssertionError("the service did not answer: %d %s" % (code, lines))
        # A stop from the manager finishes in order: the row is stored and
        # the log written before the service reports that it stopped.
        subprocess.run(wine("net", "stop", "OrvikDemo"), check=True, capture_output=True, timeout=WAIT)
        # Wine's net stop may return while the stop still runs (seen: the
        # last log lines came about 200 ms later): wait for its end.
        log = service_log_when_stopped(folder)
        rows = history_rows(folder)
        if rows != [("svc", "123456", "Badge")]:
            raise AssertionError("the service's history holds %r" % rows)
        if "EVT: Terminated" not in log:
            raise AssertionError("the service wrote no log; ovd.log holds:\n%s" % log[-2000:])
        print("  started and stopped by the manager; answered, stored and logged")
    finally:
        removed = subprocess.run(wine(server, "--uninstall-service"), capture_output=True, text=True,
                                 timeout=WAIT)
    if removed.returncode != 0:
        raise AssertionError("--uninstall-service failed: %s" % removed.stderr)
    print("  " + removed.stdout.strip())


def check_window(args, work):
    folder = os.path.join(work, "window-config")
    os.makedirs(folder)
    port = free_port()
    with open(os.path.join(folder, "ovd.ini"), "wb") as f:
        f.write(HAND_EDITED_INI.replace("Listen.Port=20002", "Listen.Port=%d" % port).encode())
    # In a Wine desktop of its own, which draws the window's frame, title and
    # icon as Windows would (a bare X server has no window manager).
    window = Program(wine("explorer", "/desktop=OrvikDemo,1024x720",
                          windows_path(os.path.join(args.windows_bin, "orvikdemo.exe")),
                          "--config-dir", windows_path(folder)))
    try:
        code, lines = exchange_when_up(args.linux_bin, port,
                                       ["--barcode", "123456", "--scanner-id", "wine-desk"])
        if code != 0 or "LED-Green" not in " ".join(lines):
            raise AssertionError("the window answered %d: %s" % (code, lines))
        wait_until(lambda: os.path.exists(os.path.join(folder, "events.sqlite"))
                   and len(history_rows(folder)) == 1, "the window's history row")
        # The table shows the row at the next drain, 200 ms later at most.
        time.sleep(1)
        shot = os.path.join(args.out, "windows-window.png")
        subprocess.run(["import", "-window", "root", "-crop", "1024x720+0+0", shot], check=True, timeout=WAIT)
        print("  answered, row stored, screenshot: " + shot)
    finally:
        window.kill()
        subprocess.run(["wineserver", "-k"], timeout=WAIT)


def check_installer(args, work):
    prefix = os.environ["WINEPREFIX"]
    installed = os.path.join(prefix, "drive_c", "Program Files", "OrvikDemo")
    menu = os.path.join(prefix, "drive_c", "ProgramData", "Microsoft", "Windows", "Start Menu", "Programs",
                        "OrvikDemo", "OrvikDemo.lnk")
    # The service that /SERVICE registers reads the installing user's INI;
    # in this throw-away prefix, one with a port that was free.
    home = subprocess.run(wine("cmd", "/c", "echo %USERPROFILE%"), capture_output=True, text=True,
                          check=True, timeout=WAIT).stdout.strip()
    user_dir = subprocess.run(["winepath", "-u", home + "\\veltra\\OrvikDemo"], capture_output=True,
                              text=True, check=True, timeout=WAIT).stdout.strip()
    os.makedirs(user_dir, exist_ok=True)
    port = free_port()
    user_ini = os.path.join(user_dir, "ovd.ini")
    with open(user_ini, "wb") as f:
        f.write(HAND_EDITED_INI.replace("Listen.Port=20002", "Listen.Port=%d" % port).encode())

    # A second console while the one that keeps the prefix up runs waits
    # for ever under Wine: the folder is asked for first.
    with prefix_kept_up():
        installed_and_removed(args, installed, menu, port, user_dir)


def installed_and_removed(args, installed, menu, port, user_dir):
    started = time.monotonic()
    subprocess.run(wine(args.setup, "/S", "/SERVICE"), check=True, timeout=WAIT * 2,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for name in ("orvikdemo.exe", "orvikdemo-server.exe", "orvikdemo-scanner.exe",
                 "orvikdemo-history.exe", "Uninstall.exe"):
        if not os.path.isfile(os.path.join(installed, name)):
            raise AssertionError("not installed: " + name)
    if not os.path.isfile(menu):
        raise AssertionError("no Start menu entry: " + menu)
    print("  silent install with the service: %.1f s" % (time.monotonic() - started))
    code, lines = exchange_when_up(args.linux_bin, port, ["--barcode", "123456"])
    if code != 0 or "LED-Green" not in " ".join(lines):
        raise AssertionError("the installed service did not answer on port %d" % port)
    print("  the installed service answered")

    started = time.monotonic()
    # The uninstaller copies itself away and returns at once; the removal
    # follows.
    subprocess.run(wine("C:\\Program Files\\OrvikDemo\\Uninstall.exe", "/S"), check=True,
                   timeout=WAIT, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_until(lambda: not os.path.exists(installed), "the uninstaller to remove " + installed)
    if os.path.exists(menu):
        raise AssertionError("the Start menu entry stays")
    query = subprocess.run(wine("sc", "query", "OrvikDemo"), capture_output=True, text=True, timeout=WAIT)
    if query.returncode == 0 and "RUNNING" in query.stdout:
        raise AssertionError("the service is still there: " + query.stdout)
    if not os.path.isfile(os.path.join(user_dir, "ovd.ini")):
        raise AssertionError("the uninstaller took the user's ovd.ini")
    rows = history_rows(user_dir)
    if len(rows) < 1:
        raise AssertionError("the service stored no event")
    print("  silent uninstall: %.1f s; service, programs and menu gone; the user's ovd.ini and %d history "
          "rows stay" % (time.monotonic() - started, len(rows)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--windows-bin", required=True)
    parser.add_argument("--linux-bin", required=True)
    parser.add_argument("--setup", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("checks", nargs="*", default=["server", "service", "window", "installer"])
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    checks = {"server": check_server, "service": check_service, "window": check_window,
              "installer": check_installer}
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
