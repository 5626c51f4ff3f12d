#!/usr/bin/env python3
"""Load benchmark of the server: orvikdemo driven by the simulator's load mode.

For every level (scanners in flight x rounds) a fresh server is started on a
free loopback port with an empty configuration directory (so logging is off),
warmed up with a few events, and then hit with one burst of
`in flight x rounds` events at `in flight` connections. Per level it reports
the simulator's latency percentiles and failures, and from /proc the server's
CPU time per event, its peak RSS per connection in flight, and its peaks of
threads and descriptors.

Not part of the tests: figures from a busy machine mean little. Look at
`uptime` first. Needs python3, and gnuplot-nox for --plot, perf for --perf-*.

    bench/load.py                         # Release build in build/bench-rel, all levels
    bench/load.py --repeat 3 --json load.json --plot docs/load-latency.png
    bench/load.py --no-build --levels 200x10 --perf-level 200 --perf-out perf.data
"""

import argparse
import json
import os
import re
import resource
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
UIDS = "ABCDEF,123456,000000,FFFFFF,111111,222222"
DEFAULT_LEVELS = "1x10,50x4,200x5,1000x4,2000x2"
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
SETTLE_TIMEOUT_S = 15.0


def parse_levels(text):
    levels = []
    for item in text.split(","):
        in_flight, _, rounds = item.partition("x")
        levels.append((int(in_flight), int(rounds or 4)))
    return levels


def build(build_dir, build_type):
    subprocess.run(["cmake", "-S", ROOT, "-B", build_dir, "-DCMAKE_BUILD_TYPE=" + build_type,
                    "-DOVD_BUILD_TESTS=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "--target", "orvikdemo", "orvikdemo-scanner",
                    "-j2"], check=True, stdout=subprocess.DEVNULL)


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


class Server:
    def __init__(self, program):
        self.config_dir = tempfile.mkdtemp(prefix="ovd-load-")
        env = dict(os.environ, HOME=self.config_dir, QT_QPA_PLATFORM="offscreen")
        self.process = subprocess.Popen(
            [program, "-platform", "offscreen", "--port", "0", "--address", "127.0.0.1",
             "--config-dir", self.config_dir],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
            env=env, text=True)
        self.pid = self.process.pid
        self.port = None
        self.messages = []
        for line in self.process.stderr:
            self.messages.append(line.rstrip())
            match = re.match(r"Listening on 127\.0\.0\.1:(\d+)", line)
            if match:
                self.port = int(match.group(1))
                break
        if self.port is None:
            self.stop()
            raise RuntimeError("server did not listen: " + " / ".join(self.messages))
        # Keeps reading, so that a chatty server never blocks on a full pipe.
        threading.Thread(target=self._drain, daemon=True).start()

    def _drain(self):
        for line in self.process.stderr:
            self.messages.append(line.rstrip())

    def settle(self, threads):
        """Waits until the event threads are gone; returns whether they went."""
        deadline = time.monotonic() + SETTLE_TIMEOUT_S
        while time.monotonic() < deadline:
            if status(self.pid)["Threads"] <= threads:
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


def run_level(args, program, scanner, in_flight, rounds):
    server = Server(program)
    try:
        pid = server.pid
        time.sleep(0.2)
        base_threads = status(pid)["Threads"]
        # One-time costs (the first socket, lazily loaded code) are not the
        # connection's.
        simulate(scanner, server.port, 2, 2, args.timeout)
        server.settle(base_threads)
        idle = status(pid)
        idle_fds = descriptor_count(pid)
        peak_reset = reset_peak_rss(pid)

        perf = None
        if args.perf_level == in_flight:
            perf = subprocess.Popen(["perf", "record", "-q"] + shlex.split(args.perf_args)
                                    + ["-o", args.perf_out, "-p", str(pid)],
                                    stdout=subprocess.DEVNULL)
            time.sleep(0.5)

        sampler = Sampler(pid, args.interval / 1000)
        sampler.start()
        cpu_before = cpu_seconds(pid)
        summary = simulate(scanner, server.port, in_flight * rounds, in_flight, args.timeout)
        drained = server.settle(base_threads)
        cpu_after = cpu_seconds(pid)
        sampler.stop()
        after = status(pid)

        if perf:
            perf.send_signal(signal.SIGINT)
            perf.wait()

        peak = max(sampler.peak_rss, after["VmHWM"] if peak_reset else 0)
        failed = summary["closed"] + summary["timeouts"] + summary["malformed"]
        return {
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
            "threads_drained": drained,
        }
    finally:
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
    for key, value in runs[0].items():
        if key in ("sent", "answered", "failed", "closed", "timeouts", "malformed"):
            merged[key] = sum(r[key] for r in runs)
        elif key == "latency_ms":
            merged[key] = {p: round(median([r[key][p] for r in runs]), 1) for p in value}
        elif isinstance(value, (int, float)) and not isinstance(value, bool):
            merged[key] = round(median([r[key] for r in runs]), 3)
    merged["repeats"] = len(runs)
    return merged


def table(results):
    header = ("| In flight | Events | Failed | min | median | p90 | p99 | max (ms) | wall (s) "
              "| CPU µs/event | RSS KiB/conn | Threads peak | FDs peak |")
    lines = [header, "|" + "---|" * (header.count("|") - 1)]
    for r in results:
        lat = r["latency_ms"]
        lines.append(
            f"| {r['in_flight']} | {r['sent']} | {r['failed']} | {lat['min']} | {lat['median']} "
            f"| {lat['p90']} | {lat['p99']} | {lat['max']} | {r['wall_s']:.2f} "
            f"| {r['cpu_us_per_event']:.0f} | {r['rss_kib_per_connection']:.1f} "
            f"| {r['threads_peak']} | {r['fds_peak']} |")
    return "\n".join(lines)


def targets(results):
    by_level = {r["in_flight"]: r for r in results}
    lines = []

    def verdict(ok):
        return "met" if ok else "MISSED"

    if 200 in by_level:
        cpu = by_level[200]["cpu_us_per_event"]
        lines.append(f"CPU per event at 200 in flight: {cpu:.0f} µs (<= 150): {verdict(cpu <= 150)}")
    rss = [r["rss_kib_per_connection"] for r in results if r["in_flight"] >= 50]
    if rss:
        lines.append(f"RSS per connection in flight, worst from 50 up: {max(rss):.1f} KiB (<= 32): "
                     f"{verdict(max(rss) <= 32)}")
    if 50 in by_level and 1000 in by_level:
        p50 = by_level[50]["latency_ms"]["p99"]
        p1000 = by_level[1000]["latency_ms"]["p99"]
        if p50 and p1000:
            ratio = p1000 / p50
            lines.append(f"p99 at 1000 / p99 at 50: {p1000} / {p50} = {ratio:.3f} (<= 1.15): "
                         f"{verdict(ratio <= 1.15)}")
    if 2000 in by_level:
        failed = by_level[2000]["failed"]
        lines.append(f"Failures at a burst of 2000: {failed} (0): {verdict(failed == 0)}")
    return "\n".join(lines)


def plot(results, png, baseline=None):
    """Latency percentiles over scanners in flight; a baseline's p99 dashed."""
    if not shutil.which("gnuplot"):
        sys.exit("no gnuplot: apt-get install gnuplot-nox")
    with tempfile.TemporaryDirectory() as work:
        def write(name, rows):
            path = os.path.join(work, name)
            with open(path, "w") as f:
                for r in rows:
                    lat = r["latency_ms"]
                    f.write(f"{r['in_flight']} {lat['min']} {lat['median']} {lat['p90']} "
                            f"{lat['p99']} {lat['max']}\n")
            return path

        data = write("now.dat", results)
        series = [f"'{data}' using 1:3 with linespoints lw 2 pt 7 title 'median'",
                  f"'{data}' using 1:4 with linespoints lw 2 pt 5 title 'p90'",
                  f"'{data}' using 1:5 with linespoints lw 2 pt 9 title 'p99'",
                  f"'{data}' using 1:6 with linespoints lw 1 pt 3 title 'max'"]
        by_level = {r["in_flight"]: r for r in results}
        if 50 in by_level:
            limit = round(1.15 * by_level[50]["latency_ms"]["p99"], 1)
            series.append(f"{limit} with lines dt 3 lc rgb 'red' title '1.15 x p99 at 50'")
        if baseline:
            old = write("before.dat", baseline)
            series.append(f"'{old}' using 1:5 with linespoints dt 2 lw 2 pt 9 lc rgb 'gray40' "
                          "title 'p99 before'")
        script = "\n".join([
            "set terminal pngcairo size 900,540 font 'Liberation Sans,11'" if gnuplot_has_cairo()
            else "set terminal png size 900,540",
            f"set output '{png}'",
            "set title 'Scanner round trip (connect to answer), server pause 500 ms'",
            "set logscale x",
            "set xlabel 'scanners in flight'",
            "set ylabel 'latency (ms)'",
            "set xtics (1, 50, 200, 1000, 2000)",
            "set xrange [0.8:2600]",
            "set yrange [480:*]",
            "set grid",
            "set key top left",
            "plot " + ", \\\n     ".join(series),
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
    parser.add_argument("--levels", default=DEFAULT_LEVELS,
                        help="in-flight x rounds, comma-separated (default %(default)s)")
    parser.add_argument("--repeat", type=int, default=1,
                        help="runs of every level; the table shows medians")
    parser.add_argument("--timeout", type=int, default=5000, help="simulator time-out in ms")
    parser.add_argument("--interval", type=float, default=10, help="sampling interval in ms")
    parser.add_argument("--json", help="write the results to this file")
    parser.add_argument("--plot", help="render the latency plot to this PNG")
    parser.add_argument("--baseline", help="results file whose p99 the plot shows as well")
    parser.add_argument("--perf-level", type=int, help="perf record the server during this level")
    parser.add_argument("--perf-out", default="perf.data")
    parser.add_argument("--perf-args", default="-g", help="options of perf record (default %(default)s)")
    args = parser.parse_args()

    if not args.no_build:
        build(args.build_dir, args.build_type)
    program = os.path.join(args.build_dir, "app", "orvikdemo")
    scanner = os.path.join(args.build_dir, "tools", "scanner", "orvikdemo-scanner")
    limit = raise_descriptor_limit()
    levels = parse_levels(args.levels)
    if max(k for k, _ in levels) + 64 > limit:
        sys.exit(f"descriptor limit {limit} is too low for {max(k for k, _ in levels)} in flight")

    load_before = os.getloadavg()
    print(f"load before: {load_before[0]:.2f}; descriptor limit {limit}", file=sys.stderr)
    runs = []
    # Levels take turns, so that a change in the machine's load meets all.
    for repeat in range(args.repeat):
        for in_flight, rounds in levels:
            r = run_level(args, program, scanner, in_flight, rounds)
            r["repeat"] = repeat
            runs.append(r)
            print(f"{in_flight} in flight: {r['answered']}/{r['sent']} answered, "
                  f"p99 {r['latency_ms']['p99']} ms, {r['cpu_us_per_event']:.0f} µs/event, "
                  f"{r['rss_kib_per_connection']:.1f} KiB/conn", file=sys.stderr)
    results = [median_run(runs[i::len(levels)]) for i in range(len(levels))]
    print(f"load after: {os.getloadavg()[0]:.2f}", file=sys.stderr)

    print(table(results))
    print()
    print(targets(results))
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"load_before": load_before, "load_after": os.getloadavg(),
                       "results": results, "runs": runs}, f, indent=1)
    if args.plot:
        baseline = None
        if args.baseline:
            with open(args.baseline) as f:
                baseline = json.load(f)["results"]
        plot(results, args.plot, baseline)


if __name__ == "__main__":
    main()
