#!/usr/bin/env python3
"""Load benchmark of the servers: the window (orvikdemo), the service
(orvikdemo-server, writing its history as installed), the service publishing
every event to a local Mosquitto broker ("mqtt"), the service with the
history off ("nohistory"), the service with 50 browsers' worth of
event-stream clients open ("sse", --stream-clients), the service while
this process holds the write lock of its SQLite history through the
burst ("locked", not run by default) and the one-thread floor
(../shared/bench/floor.c), driven side by side by the simulator's load mode.

For every level (scanners in flight x rounds) each program in turn is started
fresh on a free loopback port with the same three tags as the floor knows
(logging off, the service's event lines going to /dev/null), warmed up with a
few events, and then hit with one burst of `in flight x rounds` events at
`in flight` connections. Per level and program it reports the simulator's
latency percentiles and failures, and from /proc the server's CPU time per
event, its peak RSS per connection in flight, and its peaks of threads and
descriptors; the window and the service also as ratios to the floor, which
move far less between runs on a shared machine than the absolute figures.

With --quiet-level, the programs at that level also sit quiet before the
burst and again a while after it: their idle CPU and RSS then, against
before, show whether a quiet server goes back to what it held.

Not part of the tests: figures from a busy machine mean little. Look at
`uptime` first. Needs python3, and gnuplot-nox for --plot, perf for --perf-*.

    bench/load.py                         # Release build in build/bench-rel, all levels
    bench/load.py --repeat 3 --json load.json --plot docs/load-ratios.png
    bench/load.py --no-build --levels 200x10 --programs service --perf-level 200 --perf-out perf.data
    bench/load.py --programs service,locked --levels 50x4,200x5 --repeat 3
    bench/load.py --programs floor,service --levels 1000x4 --quiet-level 1000 --repeat 3
    bench/load.py --programs floor,service,sse --levels 200x20 --repeat 3
"""

import argparse
import json
import os
import re
import resource
import selectors
import shlex
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
UIDS = "ABCDEF,123456,000000,FFFFFF,111111,222222"
# The floor's three answers, as tag actions: the other UIDS get UNKNOWN's.
INI = """[General]
Listen.Port={port}

[Tags]
1\\UID=UNKNOWN
1\\Action=Unknown Tag_LED-Yellow,2,30_VIBR,0,30
2\\UID=123456
2\\Action=Ok_LED-Green,0,10
3\\UID=ABCDEF
3\\Action=Bad Tag_LED-Red,4,20
size=3
"""
# "service" runs as installed: the history on, publishing off. "mqtt" adds
# publishing to a local broker, "nohistory" switches the history off,
# "locked" holds the history's write lock through the burst.
# "sse" is the service with --stream-clients clients of its event stream
# open through the run, read by this process.
# "before" is the service of another build (--before-build), run in turn with
# the others so that a change is measured against the same load.
PROGRAMS = ("floor", "window", "before", "service", "sse", "mqtt", "nohistory", "locked")
DEFAULT_PROGRAMS = "floor,window,service,mqtt,nohistory"
NO_HISTORY_INI = """
[History]
Enabled=false
"""
MQTT_INI = """
[Mqtt]
Enabled=true
Host=127.0.0.1
Port={port}
TopicPrefix=bench
ClientId=bench-{port}
"""
# The web interface on a free port: its default one may be another run's.
WEB_INI = """
[Web]
Port=0
"""
WEB_LINE = re.compile(r"Web interface on http://127\.0\.0\.1:(\d+)/")
DEFAULT_LEVELS = "1x10,50x4,200x5,1000x4,2000x2"
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
SETTLE_TIMEOUT_S = 15.0


def parse_levels(text):
    levels = []
    for item in text.split(","):
        in_flight, _, rounds = item.partition("x")
        levels.append((int(in_flight), int(rounds or 4)))
    return levels


def build(build_dir, build_type, floor_source):
    subprocess.run(["cmake", "-S", ROOT, "-B", build_dir, "-DCMAKE_BUILD_TYPE=" + build_type,
                    "-DOVD_BUILD_TESTS=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "--target", "orvikdemo", "orvikdemo-server",
                    "orvikdemo-scanner", "-j2"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cc", "-O2", "-o", os.path.join(build_dir, "ovd-floor"), floor_source],
                   check=True)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def raise_descriptor_limit():
    """Both programs inherit it: 2000 connections need 2000 descriptors on each side."""
    _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    return hard


def cpu_seconds(pid):
    """utime + stime of the whole process, exited threads included."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def status(pid):
    values = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, rest = line.partition(":")
            if key in ("VmRSS", "VmHWM", "Threads"):
                values[key] = int(rest.split()[0])
    return values


def descriptor_count(pid):
    try:
        return len(os.listdir(f"/proc/{pid}/fd"))
    except FileNotFoundError:
        return 0


def socket_count(pid):
    """Open sockets: the listener, a broker's connection, and one per connection."""
    count = 0
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            count += os.readlink(f"/proc/{pid}/fd/{fd}").startswith("socket:")
        except OSError:
            pass
    return count


def run_ns(pid):
    """Nanoseconds on a CPU of the threads alive now: far finer than the ticks
    of cpu_seconds(), but blind to threads that ended; for quiet spells."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                total += int(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            pass
    return total


def thread_ns(pid):
    """Nanoseconds on a CPU of the threads alive now, added up by thread
    name (the HTTP library's thread sends the event stream)."""
    totals = {}
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/comm") as f:
                name = f.read().strip()
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                totals[name] = totals.get(name, 0) + int(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            pass
    return totals


def quiet_spell(pid, seconds):
    """The server's CPU in percent of one core over `seconds` of no load, and
    its RSS and threads at the end."""
    start_ns, start = run_ns(pid), time.monotonic()
    time.sleep(seconds)
    cpu_percent = (run_ns(pid) - start_ns) / ((time.monotonic() - start) * 1e9) * 100
    s = status(pid)
    return {"cpu_percent": round(cpu_percent, 4), "rss_kib": s["VmRSS"], "threads": s["Threads"]}


def reset_peak_rss(pid):
    """Writing 5 to clear_refs resets VmHWM to the current RSS."""
    try:
        with open(f"/proc/{pid}/clear_refs", "w") as f:
            f.write("5")
        return True
    except OSError:
        return False


class Sampler(threading.Thread):
    """Polls the server's RSS, threads and descriptors until stopped."""

    def __init__(self, pid, interval_s):
        super().__init__(daemon=True)
        self.pid = pid
        self.interval_s = interval_s
        self.stopped = threading.Event()
        self.peak_rss = 0
        self.peak_threads = 0
        self.peak_fds = 0

    def run(self):
        while not self.stopped.is_set():
            try:
                s = status(self.pid)
            except FileNotFoundError:
                return
            self.peak_rss = max(self.peak_rss, s["VmRSS"])
            self.peak_threads = max(self.peak_threads, s["Threads"])
            self.peak_fds = max(self.peak_fds, descriptor_count(self.pid))
            self.stopped.wait(self.interval_s)

    def stop(self):
        self.stopped.set()
        self.join()


class Broker:
    """A Mosquitto broker of its own on a free port, with a subscriber that
    counts the events published to it."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="ovd-broker-")
        self.port = free_port()
        conf = os.path.join(self.dir, "mosquitto.conf")
        with open(conf, "w") as f:
            # "user root" keeps a broker started as root from switching users.
            f.write(f"user root\npersistence false\nallow_anonymous true\n"
                    f"listener {self.port} 127.0.0.1\n")
        self.process = subprocess.Popen(["mosquitto", "-c", conf], stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + SETTLE_TIMEOUT_S
        while True:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise RuntimeError("mosquitto did not listen")
                time.sleep(0.05)
        self.received = 0
        self.subscriber = subprocess.Popen(
            ["stdbuf", "-oL", "mosquitto_sub", "-h", "127.0.0.1", "-p", str(self.port),
             "-t", "bench/+/event", "-q", "1"],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        threading.Thread(target=self._count, daemon=True).start()
        time.sleep(0.3)  # its subscription, before any event

    def _count(self):
        for _ in self.subscriber.stdout:
            self.received += 1

    def wait_for(self, count):
        """Waits until `count` events arrived; returns whether they did."""
        deadline = time.monotonic() + SETTLE_TIMEOUT_S
        while self.received < count and time.monotonic() < deadline:
            time.sleep(0.02)
        return self.received >= count

    def stop(self):
        for process in (self.subscriber, self.process):
            process.terminate()
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


class StreamReader:
    """One client's side of `GET /api/v1/events/stream`: the HTTP head, then
    the chunked body, whose `data:` lines it counts."""

    def __init__(self):
        self.buffer = b""
        self.head = None
        self.chunk_left = 0
        self.tail = b""
        self.body_bytes = 0
        self.lines = 0
        self.ended = False

    def feed(self, data):
        self.buffer += data
        if self.head is None:
            end = self.buffer.find(b"\r\n\r\n")
            if end < 0:
                return
            self.head, self.buffer = self.buffer[:end], self.buffer[end + 4:]
        while self.buffer and not self.ended:
            if self.chunk_left == 0:
                end = self.buffer.find(b"\r\n", 2 if self.buffer.startswith(b"\r\n") else 0)
                if end < 0:
                    return
                size = int(self.buffer[:end].strip().split(b";")[0], 16)
                self.buffer = self.buffer[end + 2:]
                if size == 0:
                    self.ended = True
                    return
                self.chunk_left = size
            body, self.buffer = self.buffer[:self.chunk_left], self.buffer[self.chunk_left:]
            self.chunk_left -= len(body)
            self.body_bytes += len(body)
            # "data: " is 6 bytes: a tail of 5 finds one split between two
            # reads, and never counts one twice.
            text = self.tail + body
            self.lines += text.count(b"data: ")
            self.tail = text[-5:]

    def opened(self):
        """The answer is 200 and the stream's first comment came."""
        return self.head is not None and self.head.startswith(b"HTTP/1.1 200") and self.body_bytes > 0


class StreamClients(threading.Thread):
    """`count` browsers' worth of event streams on loopback, read by one
    thread over non-blocking sockets; their CPU is this process's, not the
    server's."""

    def __init__(self, port, count):
        super().__init__(daemon=True)
        self.selector = selectors.DefaultSelector()
        self.readers = []
        request = f"GET /api/v1/events/stream HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode()
        for _ in range(count):
            client = socket.create_connection(("127.0.0.1", port), timeout=SETTLE_TIMEOUT_S)
            client.sendall(request)
            client.setblocking(False)
            reader = StreamReader()
            self.readers.append(reader)
            self.selector.register(client, selectors.EVENT_READ, reader)
        self.stopped = threading.Event()
        self.start()
        if not self._wait(StreamReader.opened):
            raise RuntimeError("the event stream did not open for every client")

    def run(self):
        while not self.stopped.is_set():
            for key, _ in self.selector.select(timeout=0.1):
                try:
                    data = key.fileobj.recv(65536)
                except (BlockingIOError, InterruptedError):
                    continue
                except OSError:
                    data = b""
                if data:
                    key.data.feed(data)
                else:
                    key.data.ended = True
                    self.selector.unregister(key.fileobj)
                    key.fileobj.close()

    def _wait(self, done):
        deadline = time.monotonic() + SETTLE_TIMEOUT_S
        while not all(done(r) for r in self.readers):
            if time.monotonic() > deadline:
                return False
            time.sleep(0.02)
        return True

    def wait_for(self, count):
        """Waits until every client has `count` events; returns whether they have."""
        return self._wait(lambda r: r.lines >= count or r.ended)

    def lost(self, count):
        return sum(max(0, count - r.lines) for r in self.readers)

    def ended(self):
        return sum(r.ended for r in self.readers)

    def stop(self):
        self.stopped.set()
        self.join()
        for key in list(self.selector.get_map().values()):
            key.fileobj.close()
        self.selector.close()


class Server:
    def __init__(self, kind, programs):
        self.config_dir = tempfile.mkdtemp(prefix="ovd-load-")
        env = dict(os.environ, HOME=self.config_dir)
        self.port = None
        self.web_port = None
        self.messages = []
        self.broker = Broker() if kind == "mqtt" else None
        if kind == "floor":
            # The floor reads its port from the default INI and says nothing.
            port = free_port()
            folder = os.path.join(self.config_dir, "veltra", "OrvikDemo")
            os.makedirs(folder)
            with open(os.path.join(folder, "ovd.ini"), "w") as f:
                f.write(INI.format(port=port))
            command = [programs["floor"]]
        else:
            with open(os.path.join(self.config_dir, "ovd.ini"), "w") as f:
                f.write(INI.format(port=0))
                if self.broker:
                    f.write(MQTT_INI.format(port=self.broker.port))
                if kind == "nohistory":
                    f.write(NO_HISTORY_INI)
                f.write(WEB_INI)
            command = [programs["service" if kind in ("sse", "mqtt", "nohistory", "locked") else kind], "--port", "0",
                       "--address", "127.0.0.1", "--config-dir", self.config_dir]
            if kind == "window":
                env["QT_QPA_PLATFORM"] = "offscreen"
                command[1:1] = ["-platform", "offscreen"]
        self.process = subprocess.Popen(
            command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
            env=env, text=True)
        self.pid = self.process.pid
        if kind == "floor":
            self.port = port if self._connectable(port) else None
        else:
            for line in self.process.stderr:
                self.messages.append(line.rstrip())
                match = re.match(r"Listening on 127\.0\.0\.1:(\d+)", line)
                if match:
                    self.port = int(match.group(1))
                match = WEB_LINE.match(line)
                if match:
                    self.web_port = int(match.group(1))
                connected = not self.broker or any(m.startswith("MQTT: connected") for m in self.messages)
                web = kind != "sse" or self.web_port is not None
                if self.port is not None and connected and web:
                    break
        if self.port is None:
            self.stop()
            raise RuntimeError(f"{kind} did not listen: " + " / ".join(self.messages))
        # Keeps reading, so that a chatty server never blocks on a full pipe.
        threading.Thread(target=self._drain, daemon=True).start()

    def _connectable(self, port):
        deadline = time.monotonic() + SETTLE_TIMEOUT_S
        while time.monotonic() < deadline and self.process.poll() is None:
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                # The probe is a connection that sends nothing; let it go.
                time.sleep(0.1)
                return True
            except OSError:
                time.sleep(0.05)
        return False

    def _drain(self):
        for line in self.process.stderr:
            self.messages.append(line.rstrip())

    def said(self, start):
        return any(m.startswith(start) for m in self.messages)

    def settle(self, sockets):
        """Waits until every connection is closed; returns whether they were.
        Threads are no sign: the service keeps them a while for the next ones."""
        deadline = time.monotonic() + SETTLE_TIMEOUT_S
        while time.monotonic() < deadline:
            if socket_count(self.pid) <= sockets:
                return True
            time.sleep(0.05)
        return False

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        try:
            code = self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            code = self.process.wait()
        if self.broker:
            self.broker.stop()
        shutil.rmtree(self.config_dir, ignore_errors=True)
        return code


def simulate(scanner, port, count, concurrency, timeout_ms):
    result = subprocess.run(
        [scanner, "--port", str(port), "--count", str(count), "--concurrency", str(concurrency),
         "--timeout", str(timeout_ms), "--json", "--barcode", UIDS],
        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        return json.loads(result.stdout.strip().splitlines()[-1])
    except (IndexError, ValueError):
        raise RuntimeError(f"simulator gave no summary (exit {result.returncode}): "
                           + result.stderr.strip())


class HistoryLock:
    """This process holds the write lock of the server's SQLite history until
    released, as another program that writes to the file would: the server's
    writer waits its busy time-out, fails, and keeps the events in memory."""

    def __init__(self, server):
        self.server = server
        path = os.path.join(server.config_dir, "events.sqlite")
        self.db = None
        deadline = time.monotonic() + SETTLE_TIMEOUT_S
        # The warm-up's events make the file.
        while self.db is None:
            if time.monotonic() > deadline:
                raise RuntimeError("the server wrote no history: " + " / ".join(server.messages))
            time.sleep(0.05)
            if not os.path.exists(path):
                continue
            db = sqlite3.connect(path, timeout=SETTLE_TIMEOUT_S, isolation_level=None)
            try:
                if db.execute("SELECT count(*) FROM events").fetchone()[0] > 0:
                    self.db = db
                    continue
            except sqlite3.Error:
                pass
            db.close()
        self.db.execute("BEGIN IMMEDIATE")

    def release(self):
        """Held until the server said it cannot write (at most a few seconds
        more), so that the burst really met the failure; returns whether it did."""
        deadline = time.monotonic() + SETTLE_TIMEOUT_S
        while not self.server.said("History: cannot write") and time.monotonic() < deadline:
            time.sleep(0.05)
        self.db.execute("ROLLBACK")
        self.db.close()
        return self.server.said("History: cannot write")


def perf_path(path, kind):
    stem, ext = os.path.splitext(path)
    return f"{stem}-{kind}{ext}"


def run_level(args, kind, programs, in_flight, rounds):
    scanner = programs["scanner"]
    server = Server(kind, programs)
    streams = None
    try:
        pid = server.pid
        time.sleep(0.2)
        if kind == "sse":
            streams = StreamClients(server.web_port, args.stream_clients)
        base_threads = status(pid)["Threads"]
        base_sockets = socket_count(pid)
        # One-time costs (the first socket, lazily loaded code) are not the
        # connection's.
        simulate(scanner, server.port, 2, 2, args.timeout)
        server.settle(base_sockets)
        if streams:
            streams.wait_for(2)
        quiet = args.quiet_level == in_flight
        quiet_before = quiet_spell(pid, args.quiet_window) if quiet else None
        idle = status(pid)
        idle_fds = descriptor_count(pid)
        peak_reset = reset_peak_rss(pid)

        perf = None
        if args.perf_level == in_flight:
            # Threads that end are missing from a recording of one process
            # (-p): a server that starts a thread per connection needs -a,
            # and `perf report --pid` with the pid written beside the file.
            target = ["-a"] if args.perf_system_wide else ["-p", str(pid)]
            out = perf_path(args.perf_out, kind)
            with open(out + ".pid", "w") as f:
                f.write(f"{pid}\n")
            perf = subprocess.Popen(["perf", "record", "-q"] + shlex.split(args.perf_args)
                                    + ["-o", out] + target, stdout=subprocess.DEVNULL)
            time.sleep(0.5)

        lock = HistoryLock(server) if kind == "locked" else None
        sampler = Sampler(pid, args.interval / 1000)
        sampler.start()
        cpu_before = cpu_seconds(pid)
        threads_before = thread_ns(pid)
        summary = simulate(scanner, server.port, in_flight * rounds, in_flight, args.timeout)
        burst_end = time.monotonic()
        lock_failed = lock.release() if lock else None
        drained = server.settle(base_sockets)
        if server.broker:
            # The publishing of the burst is part of its cost.
            drained = server.broker.wait_for(2 + summary["answered"]) and drained
        if streams:
            # So is its streaming to every client.
            drained = streams.wait_for(2 + summary["sent"]) and drained
        cpu_after = cpu_seconds(pid)
        threads_after = thread_ns(pid)
        sampler.stop()
        after = status(pid)

        if perf:
            perf.send_signal(signal.SIGINT)
            perf.wait()
        quiet_after = None
        if quiet:
            time.sleep(max(0.0, args.quiet_after - (time.monotonic() - burst_end)))
            quiet_after = quiet_spell(pid, args.quiet_window)

        peak = max(sampler.peak_rss, after["VmHWM"] if peak_reset else 0)
        failed = summary["closed"] + summary["timeouts"] + summary["malformed"]
        stream = {"stream_clients": args.stream_clients, "stream_lost": streams.lost(2 + summary["sent"]),
                  "stream_ended": streams.ended()} if streams else {}
        return {
            "program": kind,
            "in_flight": in_flight,
            "rounds": rounds,
            "sent": summary["sent"],
            "answered": summary["answered"],
            "failed": failed,
            "closed": summary["closed"],
            "timeouts": summary["timeouts"],
            "malformed": summary["malformed"],
            "latency_ms": summary["latency_ms"],
            "wall_s": summary["wall_s"],
            "cpu_s": round(cpu_after - cpu_before, 3),
            "cpu_us_per_event": round((cpu_after - cpu_before) * 1e6 / max(1, summary["sent"]), 1),
            "idle_rss_kib": idle["VmRSS"],
            "peak_rss_kib": peak,
            "rss_kib_per_connection": round((peak - idle["VmRSS"]) / in_flight, 1),
            "rss_after_kib": after["VmRSS"],
            "threads_idle": base_threads,
            "threads_peak": sampler.peak_threads,
            "fds_idle": idle_fds,
            "fds_peak": sampler.peak_fds,
            "drained": drained,
            "lock_failed_writes": lock_failed,
            "quiet_before": quiet_before,
            "quiet_after": quiet_after,
            "thread_us_per_event": {name: round((ns - threads_before.get(name, 0)) / 1e3
                                                / max(1, summary["sent"]), 1)
                                    for name, ns in threads_after.items()},
            **stream,
        }
    finally:
        if streams:
            streams.stop()
        code = server.stop()
        if code != 0:
            print(f"server exit code {code}: " + " / ".join(server.messages[-5:]), file=sys.stderr)


def median_run(runs):
    """The median of every figure over repeated runs of one level; failures add up."""
    def median(values):
        values = sorted(values)
        middle = len(values) // 2
        return values[middle] if len(values) % 2 else (values[middle - 1] + values[middle]) / 2

    merged = dict(runs[0])
    del merged["repeat"]
    merged["program"] = runs[0]["program"]
    for key, value in runs[0].items():
        if key in ("sent", "answered", "failed", "closed", "timeouts", "malformed", "stream_lost",
                   "stream_ended"):
            merged[key] = sum(r[key] for r in runs)
        elif key == "lock_failed_writes" and value is not None:
            merged[key] = all(r[key] for r in runs)
        elif key == "thread_us_per_event":
            merged[key] = {k: round(median([r[key].get(k, 0) for r in runs]), 1) for k in value}
        elif key in ("quiet_before", "quiet_after") and value is not None:
            merged[key] = {k: round(median([r[key][k] for r in runs]), 4) for k in value}
        elif key == "latency_ms":
            merged[key] = {p: round(median([r[key][p] for r in runs]), 1) for p in value}
        elif isinstance(value, (int, float)) and not isinstance(value, bool):
            merged[key] = round(median([r[key] for r in runs]), 3)
    merged["repeats"] = len(runs)
    return merged


def table(results):
    header = ("| Program | In flight | Events | Failed | min | median | p90 | p99 | max (ms) "
              "| CPU µs/event | RSS KiB/conn | Threads peak | FDs peak |")
    lines = [header, "|" + "---|" * (header.count("|") - 1)]
    for r in sorted(results, key=lambda r: (r["in_flight"], PROGRAMS.index(r["program"]))):
        lat = r["latency_ms"]
        lines.append(
            f"| {r['program']} | {r['in_flight']} | {r['sent']} | {r['failed']} | {lat['min']} "
            f"| {lat['median']} | {lat['p90']} | {lat['p99']} | {lat['max']} "
            f"| {r['cpu_us_per_event']:.0f} | {r['rss_kib_per_connection']:.1f} "
            f"| {r['threads_peak']} | {r['fds_peak']} |")
    return "\n".join(lines)


def ratio(value, floor):
    return value / floor if floor and floor > 0 else None


def ratios(results):
    """Per level and program: CPU per event, RSS per connection and p99 over the floor's."""
    floor = {r["in_flight"]: r for r in results if r["program"] == "floor"}
    rows = []
    for r in results:
        base = floor.get(r["in_flight"])
        if r["program"] == "floor" or not base:
            continue
        rows.append({
            "program": r["program"],
            "in_flight": r["in_flight"],
            "cpu": ratio(r["cpu_us_per_event"], base["cpu_us_per_event"]),
            "rss": ratio(r["rss_kib_per_connection"], base["rss_kib_per_connection"]),
            "p99": ratio(r["latency_ms"]["p99"], base["latency_ms"]["p99"]),
        })
    return rows


def ratio_table(results):
    def cell(value):
        return "–" if value is None else f"{value:.2f}"

    by_key = {(r["program"], r["in_flight"]): r for r in ratios(results)}
    levels = sorted({r["in_flight"] for r in results})
    shown = [p for p in ("window", "before", "service", "sse") if any(r["program"] == p for r in results)]
    header = "| In flight | " + " | ".join(f"{figure} {p}" for figure in ("CPU/event", "RSS/conn", "p99")
                                           for p in shown) + " |"
    lines = [header, "|" + "---|" * (header.count("|") - 1)]
    for level in levels:
        cells = [cell(by_key.get((p, level), {}).get(figure)) for figure in ("cpu", "rss", "p99")
                 for p in shown]
        lines.append(f"| {level} | " + " | ".join(cells) + " |")
    return "\n".join(lines)


def on_off(by, on, off, what):
    """A feature's cost: CPU per event (1.1 wanted at 200 in flight) and p99, on against off."""
    lines = []
    for level in (200, 1000):
        with_it, without = by.get((on, level)), by.get((off, level))
        if with_it and without:
            cpu = with_it["cpu_us_per_event"] / max(0.1, without["cpu_us_per_event"])
            p99 = with_it["latency_ms"]["p99"] / max(0.001, without["latency_ms"]["p99"])
            verdict = ("met" if cpu <= 1.1 else "MISSED") if level == 200 else "-"
            lines.append(f"{level} in flight: {what} on / off, CPU/event {cpu:.2f} (<= 1.1 at 200): "
                         f"{verdict}; p99 {p99:.3f}")
    return lines


def targets(results):
    """The service's targets, each against the floor or the window of the same run."""
    def verdict(ok):
        return "met" if ok else "MISSED"

    by = {(r["program"], r["in_flight"]): r for r in results}
    rel = {(r["program"], r["in_flight"]): r for r in ratios(results)}
    levels = sorted({r["in_flight"] for r in results})
    lines = []
    for level in levels:
        service, window = by.get(("service", level)), by.get(("window", level))
        if service and window:
            cpu = window["cpu_us_per_event"] / max(0.1, service["cpu_us_per_event"])
            lines.append(f"{level} in flight: CPU/event window / service {cpu:.2f} (<= 1.2): "
                         f"{verdict(cpu <= 1.2)}")
    for level in (200, 1000):
        r = rel.get(("service", level))
        if r and r["cpu"] is not None:
            lines.append(f"{level} in flight: CPU/event service / floor {r['cpu']:.2f} (<= 2): "
                         f"{verdict(r['cpu'] <= 2)}")
    rss = [r["rss"] for r in rel.values() if r["program"] == "service" and r["rss"] is not None
           and r["in_flight"] >= 50]
    if rss:
        lines.append(f"RSS/connection service / floor, worst from 50 up: {max(rss):.2f} (<= 6): "
                     f"{verdict(max(rss) <= 6)}")
    r = rel.get(("service", 1000))
    if r and r["p99"] is not None:
        lines.append(f"1000 in flight: p99 service / floor {r['p99']:.3f} (<= 1.05): "
                     f"{verdict(r['p99'] <= 1.05)}")
    lines += on_off(by, "mqtt", "service", "publishing")
    lines += on_off(by, "service", "nohistory", "history")
    lines += on_off(by, "sse", "service", "stream clients")
    for r in results:
        if r["program"] == "sse":
            without = by.get(("service", r["in_flight"]))
            if without:
                threads = r["thread_us_per_event"]
                lines.append(f"{r['in_flight']} in flight: CPU µs/event by thread, sse (service): " + ", ".join(
                    f"{name} {us} ({without['thread_us_per_event'].get(name, 0)})"
                    for name, us in sorted(threads.items(), key=lambda item: -item[1])))
            lines.append(f"{r['in_flight']} in flight: {r['stream_clients']} stream clients, events lost "
                         f"{r['stream_lost']}, streams ended early {r['stream_ended']} (0): "
                         f"{verdict(r['stream_lost'] == 0 and r['stream_ended'] == 0)}")
    for level in levels:
        service, locked = by.get(("service", level)), by.get(("locked", level))
        if service and locked:
            p50 = locked["latency_ms"]["median"] / max(0.001, service["latency_ms"]["median"])
            p99 = locked["latency_ms"]["p99"] / max(0.001, service["latency_ms"]["p99"])
            told = "" if locked.get("lock_failed_writes") else " (the writer never failed: lock too short)"
            lines.append(f"{level} in flight: history lock held / no lock, p50 {p50:.3f}, p99 {p99:.3f}{told}")
    service = by.get(("service", 2000))
    if service:
        lines.append(f"Failures of the service at a burst of 2000: {service['failed']} (0): "
                     f"{verdict(service['failed'] == 0)}")
    for r in results:
        if r["program"] == "service" and r.get("quiet_after"):
            change = r["quiet_after"]["cpu_percent"] - r["quiet_before"]["cpu_percent"]
            lines.append(f"{r['in_flight']} in flight: idle CPU of the service after the burst - before "
                         f"{change:+.3f} percentage points (within 0.05): {verdict(abs(change) <= 0.05)}")
    return "\n".join(lines)


def quiet_table(results):
    """Idle CPU, RSS and threads of each program quiet before a burst and after it."""
    rows = [r for r in results if r.get("quiet_after")]
    if not rows:
        return ""
    header = "| Program | In flight | idle CPU % before | after | RSS KiB before | after | Threads before | after |"
    lines = [header, "|" + "---|" * (header.count("|") - 1)]
    for r in sorted(rows, key=lambda r: (r["in_flight"], PROGRAMS.index(r["program"]))):
        b, a = r["quiet_before"], r["quiet_after"]
        lines.append(f"| {r['program']} | {r['in_flight']} | {b['cpu_percent']:.3f} | {a['cpu_percent']:.3f} "
                     f"| {b['rss_kib']:.0f} | {a['rss_kib']:.0f} | {b['threads']:.0f} | {a['threads']:.0f} |")
    return "\n".join(lines)


def plot(results, png):
    """Window and service over the floor (= 1): CPU per event, RSS per connection, p99."""
    if not shutil.which("gnuplot"):
        sys.exit("no gnuplot: apt-get install gnuplot-nox")
    rows = ratios(results)
    with tempfile.TemporaryDirectory() as work:
        files = {}
        for program in ("window", "service"):
            path = os.path.join(work, program + ".dat")
            with open(path, "w") as f:
                for r in sorted((r for r in rows if r["program"] == program),
                                key=lambda r: r["in_flight"]):
                    values = [r[k] if r[k] is not None else "NaN" for k in ("cpu", "rss", "p99")]
                    f.write(f"{r['in_flight']} {values[0]} {values[1]} {values[2]}\n")
            files[program] = path

        def panel(title, column, ymax):
            return "\n".join([
                f"set title '{title}'",
                f"set yrange [0:{ymax}]",
                f"plot '{files['window']}' using 1:{column} with linespoints lw 2 pt 7 title 'window', \\",
                f"     '{files['service']}' using 1:{column} with linespoints lw 2 pt 5 title 'service', \\",
                "     1 with lines dt 2 lc rgb 'gray40' title 'floor'",
            ])

        script = "\n".join([
            "set terminal pngcairo size 1200,420 font 'Liberation Sans,10'" if gnuplot_has_cairo()
            else "set terminal png size 1200,420",
            f"set output '{png}'",
            "set multiplot layout 1,3 title 'Window and service as multiples of the one-thread floor, same run, same tags'",
            "set logscale x",
            "set xlabel 'scanners in flight'",
            "set ylabel 'x floor'",
            "set xtics ('1' 1, '50' 50, '200' 200, '1000' 1000, '' 2000)",
            "set xrange [0.8:3000]",
            "set grid",
            "set key top left",
            panel("CPU per event", 2, "*"),
            panel("RSS per connection in flight", 3, "*"),
            panel("p99 latency (rightmost point: 2000)", 4, "1.6"),
            "unset multiplot",
        ])
        subprocess.run(["gnuplot"], input=script, text=True, check=True)


def gnuplot_has_cairo():
    result = subprocess.run(["gnuplot", "-e", "set terminal"], capture_output=True, text=True)
    return "pngcairo" in result.stdout + result.stderr


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build", "bench-rel"))
    parser.add_argument("--build-type", default="Release")
    parser.add_argument("--no-build", action="store_true", help="use the build as it is")
    parser.add_argument("--before-build",
                        help="a build folder of an earlier commit, whose service runs as 'before'")
    parser.add_argument("--floor-source",
                        default=os.path.join(os.path.dirname(ROOT), "shared", "bench", "floor.c"))
    parser.add_argument("--programs", default=DEFAULT_PROGRAMS,
                        help="which to run, comma-separated (default %(default)s)")
    parser.add_argument("--levels", default=DEFAULT_LEVELS,
                        help="in-flight x rounds, comma-separated (default %(default)s)")
    parser.add_argument("--repeat", type=int, default=1,
                        help="runs of every level; the table shows medians")
    parser.add_argument("--timeout", type=int, default=5000, help="simulator time-out in ms")
    parser.add_argument("--interval", type=float, default=10, help="sampling interval in ms")
    parser.add_argument("--json", help="write the results to this file")
    parser.add_argument("--plot", help="render the ratio plot to this PNG")
    parser.add_argument("--perf-level", type=int, help="perf record the servers during this level")
    parser.add_argument("--perf-out", default="perf.data",
                        help="perf output; the program's name is put before the extension")
    parser.add_argument("--perf-args", default="-g", help="options of perf record (default %(default)s)")
    parser.add_argument("--perf-system-wide", action="store_true",
                        help="record every CPU (perf record -a) instead of the server's threads (-p)")
    parser.add_argument("--quiet-level", type=int,
                        help="at this level, measure each program quiet before the burst and after it")
    parser.add_argument("--quiet-window", type=float, default=20,
                        help="seconds of each quiet measurement (default %(default)s)")
    parser.add_argument("--quiet-after", type=float, default=60,
                        help="seconds from the end of the burst to the quiet measurement after it "
                             "(default %(default)s)")
    parser.add_argument("--stream-clients", type=int, default=50,
                        help="clients of the event stream that the program 'sse' has open (default %(default)s)")
    parser.add_argument("--from-json", help="print and plot the results of an earlier --json file")
    args = parser.parse_args()

    if args.from_json:
        with open(args.from_json) as f:
            results = json.load(f)["results"]
        print(table(results) + "\n\nRatios to the floor:\n" + ratio_table(results) + "\n\n"
              + quiet_table(results) + "\n\n" + targets(results))
        if args.plot:
            plot(results, args.plot)
        return

    if not args.no_build:
        build(args.build_dir, args.build_type, args.floor_source)
    programs = {
        "window": os.path.join(args.build_dir, "app", "orvikdemo"),
        "service": os.path.join(args.build_dir, "service", "orvikdemo-server"),
        "floor": os.path.join(args.build_dir, "ovd-floor"),
        "before": os.path.join(args.before_build or "", "service", "orvikdemo-server"),
        "scanner": os.path.join(args.build_dir, "tools", "scanner", "orvikdemo-scanner"),
    }
    kinds = [k for k in PROGRAMS if k in args.programs.split(",")]
    if "before" in kinds and not args.before_build:
        sys.exit("the program 'before' needs --before-build")
    limit = raise_descriptor_limit()
    levels = parse_levels(args.levels)
    if max(k for k, _ in levels) + 64 > limit:
        sys.exit(f"descriptor limit {limit} is too low for {max(k for k, _ in levels)} in flight")

    load_before = os.getloadavg()
    print(f"load before: {load_before[0]:.2f}; descriptor limit {limit}", file=sys.stderr)
    runs = []
    # Levels and programs take turns, so that a change in the machine's load
    # meets all of them alike.
    for repeat in range(args.repeat):
        for in_flight, rounds in levels:
            for kind in kinds:
                r = run_level(args, kind, programs, in_flight, rounds)
                r["repeat"] = repeat
                runs.append(r)
                print(f"{kind} {in_flight} in flight: {r['answered']}/{r['sent']} answered, "
                      f"p99 {r['latency_ms']['p99']} ms, {r['cpu_us_per_event']:.0f} µs/event, "
                      f"{r['rss_kib_per_connection']:.1f} KiB/conn", file=sys.stderr)
    per_repeat = len(levels) * len(kinds)
    results = [median_run(runs[i::per_repeat]) for i in range(per_repeat)]
    print(f"load after: {os.getloadavg()[0]:.2f}", file=sys.stderr)

    print(table(results))
    print()
    print("Ratios to the floor:")
    print(ratio_table(results))
    print()
    if quiet_table(results):
        print("Quiet before the burst and after it:")
        print(quiet_table(results))
        print()
    print(targets(results))
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"load_before": load_before, "load_after": os.getloadavg(),
                       "results": results, "ratios": ratios(results), "runs": runs}, f, indent=1)
    if args.plot:
        plot(results, args.plot)


if __name__ == "__main__":
    main()
