"""What the serve tests share: an inventory made by a real watcher from
frames played between the ends of a veth pair in two network namespaces the
fixture makes, and `quillan serve` over it. Everything made is removed when
the fixture ends, also when a test fails. Needs root."""
import argparse
import atexit
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HOSTILE_SENSOR = "<img src=x onerror=alert(1)>"
SERVING = re.compile(r"quillan: serving .* on (https?://\S+)")


def arguments():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quillan", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--work", required=True)
    args, rest = parser.parse_known_args()
    sys.argv[1:] = rest
    # What a run writes besides the inventory (configurations, keys, the
    # browser's profile) goes here and goes with the run.
    args.scratch = tempfile.mkdtemp(prefix="quillan-serve-test-", dir=args.work)
    atexit.register(shutil.rmtree, args.scratch, True)
    return args


def run(*command, **kwargs):
    return subprocess.run(command, check=True, capture_output=True, text=True, **kwargs)


class LineReader:
    """Lines of a child's stream, waited for with a deadline."""

    def __init__(self, stream):
        self.stream = stream
        self.lines = []
        self.buffer = b""

    def wait_for(self, pattern, seconds):
        deadline = time.monotonic() + seconds
        rx = re.compile(pattern)
        while True:
            for line in self.lines:
                if rx.search(line):
                    self.lines.remove(line)
                    return line
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            ready, _, _ = select.select([self.stream], [], [], left)
            if not ready:
                continue
            chunk = os.read(self.stream.fileno(), 65536)
            if not chunk:
                return None
            self.buffer += chunk
            *done, self.buffer = self.buffer.split(b"\n")
            self.lines += [d.decode("utf-8", "replace") for d in done]


class Fleet:
    """A watcher in its own namespace on one veth end; frames come from the
    other end, in a second namespace."""

    def __init__(self, args, name, *watch_options, sensor=HOSTILE_SENSOR,
                 frames="scripts/demo-frames.txt", devices=7):
        self.args = args
        self.watch_options = list(watch_options)
        self.sensor, self.frames, self.devices = sensor, frames, devices
        tag = "q%s%d" % (name, os.getpid() % 10000)
        self.capture_ns, self.peer_ns = tag + "c", tag + "p"
        self.capture_if, self.peer_if = tag + "a", tag + "b"
        self.db = os.path.join(args.work, tag + ".db")
        self.player = os.path.join(args.work, "frame-player")
        self.watcher = None

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()

    def start(self):
        run(os.path.join(self.args.source, "scripts/build-frame-player.sh"), self.player)
        for suffix in ("", "-wal", "-shm"):
            if os.path.exists(self.db + suffix):
                os.remove(self.db + suffix)
        run("ip", "netns", "add", self.capture_ns)
        run("ip", "netns", "add", self.peer_ns)
        run("ip", "link", "add", self.capture_if, "netns", self.capture_ns, "type", "veth",
            "peer", "name", self.peer_if, "netns", self.peer_ns)
        for ns, dev in ((self.capture_ns, self.capture_if), (self.peer_ns, self.peer_if)):
            run("ip", "netns", "exec", ns, "sysctl", "-qw", "net.ipv6.conf.%s.disable_ipv6=1" % dev)
            run("ip", "netns", "exec", ns, "ip", "link", "set", dev, "up")
        self.launch_watcher()
        self.play("-f", os.path.join(self.args.source, self.frames))
        for _ in range(self.devices):
            if self.events.wait_for("\tnew\t", 10) is None:
                raise RuntimeError("the watcher did not report the %d devices" % self.devices)

    def launch_watcher(self):
        self.watcher = subprocess.Popen(
            ["ip", "netns", "exec", self.capture_ns, self.args.quillan, "watch", "-i",
             self.capture_if, "--db", self.db, "--sensor", self.sensor] + self.watch_options,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.events = LineReader(self.watcher.stdout)
        if LineReader(self.watcher.stderr).wait_for("watching as", 10) is None:
            raise RuntimeError("the watcher did not start")

    def stop_watcher(self):
        """The watcher ends as a service stop ends it; the inventory stays."""
        self.watcher.send_signal(signal.SIGTERM)
        self.watcher.wait(10)
        self.watcher.stdout.close()
        self.watcher.stderr.close()

    def restart_watcher(self):
        """The watcher ends and starts again on the same inventory, as a
        service restart does."""
        self.stop_watcher()
        self.launch_watcher()

    def play(self, *frames):
        run("ip", "netns", "exec", self.peer_ns, self.player, "--gap", "20", self.peer_if, *frames)

    def stop(self):
        if self.watcher is not None and self.watcher.returncode is None and self.watcher.poll() is None:
            self.watcher.send_signal(signal.SIGTERM)
            try:
                self.watcher.wait(10)
            except subprocess.TimeoutExpired:
                self.watcher.kill()
                self.watcher.wait()
        if self.watcher is not None and not self.watcher.stdout.closed:
            self.watcher.stdout.close()
            self.watcher.stderr.close()
        for ns in (self.capture_ns, self.peer_ns):
            subprocess.run(["ip", "netns", "del", ns], capture_output=True)
        for suffix in ("", "-wal", "-shm"):
            if os.path.exists(self.db + suffix):
                os.remove(self.db + suffix)


class Server:
    """`quillan serve` on a free port of the loopback (or as told)."""

    def __init__(self, args, db, *options):
        self.args = args
        self.command = [args.quillan, "serve", "--db", db] + list(options)
        if "--listen" not in options:
            self.command += ["--listen", "127.0.0.1:0"]
        self.process = None
        self.url = None
        self.expected = []

    def expect_log(self, *texts):
        """The server is to say these after its start (each at least once),
        and nothing else."""
        self.expected += texts

    def __enter__(self):
        self.process = subprocess.Popen(self.command, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE)
        line = LineReader(self.process.stderr).wait_for("serving", 10)
        if line is None:
            self.__exit__()
            raise RuntimeError("quillan serve did not start: %s" % self.command)
        self.url = SERVING.search(line).group(1)
        return self

    def __exit__(self, *exc):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        rest = self.process.stderr.read().decode("utf-8", "replace")
        self.process.stderr.close()
        # A clean stop, with nothing said after the start but what a test
        # expected (a sanitizer's report is never).
        lines = [line for line in rest.splitlines() if line]
        unexpected = [line for line in lines if not any(t in line for t in self.expected)]
        missing = [t for t in self.expected if not any(t in line for line in lines)]
        if self.process.returncode != 0 or unexpected or missing:
            raise RuntimeError("quillan serve ended with %d: %s (expected: %s)"
                               % (self.process.returncode, rest, self.expected))
        return False
