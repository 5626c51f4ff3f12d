#!/usr/bin/env python3
"""Sends every worked frame of the README and the pages of docs/ to the real
orvikdemo-server and checks that the server does what the page says.

A worked frame stands in a fenced block right after a line
`<!-- frame: RESULT -->`. A frame is a run of at least six hex bytes,
separated by blanks or `|`, that starts with 02. The block's first frame is
sent on a connection of its own. With RESULT `answered` the server must
answer it, and with the block's second frame where the block shows one;
with any other RESULT (a result name of the event record) it must close the
connection without an answer, and its log must say why. A frame written
anywhere else in the pages (a log line in the text, say) must be one of the
marked blocks' frames, so that none goes unchecked.

The server runs on port 0 with a temporary --config-dir, Logging=true and
the example tags that a first run writes.

    tests/check-doc-frames.py SERVER [PAGE ...]

Exit 1 with one line per fault.
"""
import json
import os
import re
import select
import signal
import socket
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

MARKER = re.compile(r"^<!--\s*frame:\s*(\S+)\s*-->\s*$")
FENCE = re.compile(r"^```")
HEX_RUN = re.compile(r"(?<!\w)[0-9A-Fa-f]{2}(?!\w)(?:[ |]+[0-9A-Fa-f]{2}(?!\w))*")
MIN_FRAME = 6

# What the log says for an exchange that ends without an answer.
FAILURE_LOG_LINES = {
    "bad_frame": ("EVT: Receive protocol start byte error", "EVT: Receive CRC error",
                  "EVT: Receive buffer overflow"),
    "truncated": ("EVT: Received truncated event notification",),
    "bad_event": ("EVT: Received truncated event notification", "EVT: Received wrong command"),
    "timeout": ("EVT: Receive timeout",),
}
RESULTS = {"answered"} | FAILURE_LOG_LINES.keys()

# The server answers within 2 s + 0.5 s + 1 s; this leaves a slow machine room.
EXCHANGE_TIMEOUT_S = 15
START_TIMEOUT_S = 30


def default_pages():
    pages = [os.path.join(ROOT, "README.md"), os.path.join(ROOT, "CONTRIBUTING.md")]
    docs = os.path.join(ROOT, "docs")
    pages += [os.path.join(docs, name) for name in sorted(os.listdir(docs)) if name.endswith(".md")]
    return pages


def frames_in(text):
    """The frames written in `text`, as bytes, in order."""
    frames = []
    for run in HEX_RUN.findall(text):
        data = bytes.fromhex(re.sub(r"[ |]", "", run))
        if len(data) >= MIN_FRAME and data[0] == 0x02:
            frames.append(data)
    return frames


class Example:
    def __init__(self, where, result, sent, answer):
        self.where = where
        self.result = result
        self.sent = sent
        self.answer = answer


def read_examples(pages, faults):
    """The marked blocks of the pages, and every frame written outside them."""
    examples = []
    elsewhere = []
    for page in pages:
        name = os.path.relpath(page, ROOT)
        with open(page, encoding="utf-8") as f:
            lines = f.read().splitlines()
        i = 0
        while i < len(lines):
            marker = MARKER.match(lines[i])
            if not marker:
                elsewhere += [(f"{name}:{i + 1}", frame) for frame in frames_in(lines[i])]
                i += 1
                continue
            where = f"{name}:{i + 1}"
            result = marker.group(1)
            i += 1
            if i >= len(lines) or not FENCE.match(lines[i]):
                faults.append(f"{where}: the frame marker is not followed by a fenced block")
                continue
            end = i + 1
            while end < len(lines) and not FENCE.match(lines[end]):
                end += 1
            frames = frames_in("\n".join(lines[i + 1:end]))
            i = end + 1
            if result not in RESULTS:
                faults.append(f"{where}: unknown result '{result}' (known: {', '.join(sorted(RESULTS))})")
            elif not frames:
                faults.append(f"{where}: the marked block holds no frame")
            elif result != "answered" and len(frames) > 1:
                faults.append(f"{where}: a block marked '{result}' shows a second frame, an answer")
            else:
                examples.append(Example(where, result, frames[0], frames[1] if len(frames) > 1 else None))
    checked = {frame for example in examples for frame in (example.sent, example.answer) if frame}
    for where, frame in elsewhere:
        if frame not in checked:
            faults.append(f"{where}: the frame {spaced(frame)} stands in no marked block")
    return examples


def spaced(data):
    return " ".join(f"{byte:02X}" for byte in data)


def read_line(stream, deadline):
    """One line of a pipe, or None when it ends or the deadline passes."""
    while time.monotonic() < deadline:
        ready, _, _ = select.select([stream], [], [], 0.2)
        if ready:
            line = stream.readline()
            return line.decode("utf-8", "replace") if line else None
    return None


class Server:
    """orvikdemo-server --json on port 0 (its web interface too) in `folder`."""

    def __init__(self, program, folder):
        env = dict(os.environ, HOME=folder)
        self.process = subprocess.Popen(
            [program, "--json", "--port", "0", "--web-port", "0", "--config-dir", os.path.join(folder, "config")],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
            # Unbuffered, so that select() sees every line that readline() has not taken.
            bufsize=0)
        self.stderr = []
        self.port = None
        deadline = time.monotonic() + START_TIMEOUT_S
        while self.port is None:
            line = read_line(self.process.stderr, deadline)
            if line is None:
                break
            self.stderr.append(line.rstrip("\n"))
            listening = re.match(r"^Listening on .*:(\d+)$", self.stderr[-1])
            if listening:
                self.port = int(listening.group(1))

    def stop(self):
        """Stops it as a service manager does; returns its stdout lines."""
        self.process.send_signal(signal.SIGTERM)
        try:
            out, err = self.process.communicate(timeout=START_TIMEOUT_S)
        except subprocess.TimeoutExpired:
            self.process.kill()
            out, err = self.process.communicate()
        self.stderr += err.decode("utf-8", "replace").splitlines()
        return out.decode("utf-8", "replace").splitlines()


def exchange(port, frame):
    """Sends `frame` and reads until the server closes: (client port, bytes)."""
    with socket.create_connection(("127.0.0.1", port), timeout=EXCHANGE_TIMEOUT_S) as connection:
        client_port = connection.getsockname()[1]
        connection.sendall(frame)
        received = b""
        deadline = time.monotonic() + EXCHANGE_TIMEOUT_S
        while time.monotonic() < deadline:
            chunk = connection.recv(65536)
            if not chunk:
                break
            received += chunk
        return client_port, received


def log_by_connection(log_file):
    """The messages of each connection in the log, by the peer's port."""
    connections = {}
    current = None
    with open(log_file, encoding="utf-8", errors="replace") as f:
        for line in f:
            message = line.rstrip("\n").partition(" :: ")[2]
            connected = re.match(r"^EVT: Connected to peer .*:(\d+)$", message)
            if connected:
                current = connections.setdefault(int(connected.group(1)), [])
            elif current is not None:
                current.append(message)
                if message == "EVT: Terminated":
                    current = None
    return connections


def logged_frames(messages, prefix):
    return [bytes.fromhex(re.sub(r"[ |]", "", m[len(prefix):])) for m in messages if m.startswith(prefix)]


def check(example, received, messages, record, faults):
    where = example.where
    # The record says how the exchange ended; the rest is checked only
    # where that agrees, so each wrong frame is named once.
    if record and "result" in record and record["result"] != example.result:
        faults.append(f"{where}: the event's result is {record['result']}, the page says {example.result}")
        return
    if example.result == "answered":
        if not received:
            faults.append(f"{where}: {spaced(example.sent)} got no answer; the log says: {'; '.join(messages)}")
        elif example.answer and received != example.answer:
            faults.append(f"{where}: the answer is {spaced(received)}, the page shows {spaced(example.answer)}")
        elif logged_frames(messages, "EVT: >> ") != [received]:
            faults.append(f"{where}: the log shows the answer as {messages}")
        elif not record or record.get("answer") != received.hex().upper() or record.get("answer_sent") is not True:
            faults.append(f"{where}: the --json record is {record}")
        return
    if received:
        faults.append(f"{where}: {spaced(example.sent)} got the answer {spaced(received)}, "
                      f"the page says {example.result}")
        return
    reasons = FAILURE_LOG_LINES[example.result]
    if not any(message.startswith(reasons) for message in messages):
        faults.append(f"{where}: the log says {messages}, not one of {list(reasons)}")


def main():
    if len(sys.argv) < 2:
        print("usage: check-doc-frames.py SERVER [PAGE ...]", file=sys.stderr)
        return 64
    program = sys.argv[1]
    pages = [os.path.abspath(page) for page in sys.argv[2:]] or default_pages()
    faults = []
    examples = read_examples(pages, faults)
    if not examples:
        faults.append("no page marks a worked frame")

    with tempfile.TemporaryDirectory() as folder:
        config = os.path.join(folder, "config")
        os.makedirs(config)
        with open(os.path.join(config, "ovd.ini"), "w", encoding="utf-8") as f:
            f.write("[General]\nLogging=true\n")
        # The first stop writes the example tags that the pages answer with.
        first = Server(program, folder)
        if first.port is None:
            faults.append(f"the first run does not listen: {first.stderr}")
        first.stop()

        server = Server(program, folder)
        results = []
        if server.port is None:
            faults.append(f"the server does not listen: {server.stderr}")
        else:
            for example in examples:
                try:
                    results.append((example,) + exchange(server.port, example.sent))
                except OSError as error:
                    faults.append(f"{example.where}: {error}")
        stdout = server.stop()
        if server.process.returncode != 0:
            faults.append(f"the server exited with {server.process.returncode}: {server.stderr[-20:]}")
        records = {}
        for line in stdout:
            record = json.loads(line)
            records[int(record["peer"].rpartition(":")[2])] = record
        connections = log_by_connection(os.path.join(config, "ovd.log")) if results else {}
        for example, client_port, received in results:
            check(example, received, connections.get(client_port, []), records.get(client_port), faults)

    for fault in faults:
        print(fault)
    if faults:
        return 1
    print(f"the server does what the pages say with each of {len(examples)} worked frames")
    return 0


if __name__ == "__main__":
    sys.exit(main())
