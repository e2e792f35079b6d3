#!/usr/bin/python3
"""quillan serve under attack from the network: while each attack runs, 20
page requests one after another from an operator's address (127.0.0.1, with
the right password) are timed. Each attack comes from an address of its own
on the loopback (127.0.0.2, .3...), so that what one leaves behind (a
throttled address) does not meet the next:

  slow-heads     1,000 connections sending their request head a byte a second
  slow-exports   16 clients reading the CSV of every device 1 KiB every 2 s
  wrong-logins   200 clients guessing passwords, one guess after another
  live-streams   1,000 open live streams of the events page, while 20
                 events are committed one every 100 ms: each one's commit
                 to its arrival in a stream of the operator's is timed
  six-exports    6 clients reading the CSV of every device as fast as they
                 can: the first byte of each is timed

An attack's connections come from as many addresses as it takes to keep
each under the server's 64 connections per address (127.N.0.1, .2...), as
a crowd's would. Prints per attack how many of the 20 were answered, with
what status, the median and the slowest, and what the attack got. A
benchmark: it prints figures and judges nothing. The server starts with a
soft limit of 1,024 file descriptors and the hard limit above it, as a
systemd service does by default.

  serve-attacks.py [DEVICES [EVENTS [SECONDS]]]   (defaults 100000 500000 20)

QUILLAN_FLEET=FILE reuses an inventory made before (make_fleet FILE ...).
QUILLAN_BUILD=DIR names the build (default build/native).
"""
import base64
import crypt
import http.client
import os
import re
import resource
import select
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("QUILLAN_BUILD", os.path.join(ROOT, "build", "native"))
GIVEN = [int(a) for a in sys.argv[1:4]]
DEVICES, EVENTS, SECONDS = GIVEN + [100000, 500000, 20][len(GIVEN):]
OPERATOR = "127.0.0.1"
USER, PASSWORD = "operator", "right horse battery"
PAGES = ["/", "/devices", "/api/v1/devices?model=RG73", "/metrics", "/events"]


def credentials(password):
    return "Basic " + base64.b64encode(f"{USER}:{password}".encode()).decode()


class Server:
    def __init__(self, db, work):
        config = os.path.join(work, "web.yml")
        # Cost 12, as the recipe in docs/serve.md makes it.
        hashed = crypt.crypt(PASSWORD, crypt.mksalt(crypt.METHOD_BLOWFISH, rounds=4096))
        with open(config, "w") as f:
            f.write(f"basic_auth_users:\n  {USER}: '{hashed}'\n")
        self.log = open(os.path.join(work, "serve.err"), "w+")
        self.process = subprocess.Popen(
            [os.path.join(BUILD, "cli", "quillan"), "serve", "--db", db, "--listen", "127.0.0.1:0",
             "--web-config", config],
            stderr=self.log, stdout=subprocess.DEVNULL,
            preexec_fn=lambda: resource.setrlimit(
                resource.RLIMIT_NOFILE, (1024, resource.getrlimit(resource.RLIMIT_NOFILE)[1])))
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            self.log.seek(0)
            found = re.search(r"on http://127\.0\.0\.1:(\d+)", self.log.read())
            if found:
                self.port = int(found.group(1))
                return
            time.sleep(0.1)
        raise SystemExit("serve did not start")

    def peak_mib(self):
        with open(f"/proc/{self.process.pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) / 1024
        return 0

    def stop(self):
        self.process.terminate()
        self.process.wait(30)


def page(port, path, timeout=30):
    """One request of the operator's: (status or the failure's name, seconds)."""
    start = time.monotonic()
    try:
        c = http.client.HTTPConnection(OPERATOR, port, timeout=timeout)
        c.request("GET", path, headers={"Authorization": credentials(PASSWORD)})
        r = c.getresponse()
        r.read()
        c.close()
        return r.status, time.monotonic() - start
    except (OSError, http.client.HTTPException) as e:
        return type(e).__name__, time.monotonic() - start


PER_ADDRESS = 50  # connections an attack opens from one address


def attacker_socket(attack, receive_buffer=None, timeout=5):
    s = socket.socket()
    if receive_buffer:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
    s.bind((attack.next_address(), 0))
    s.settimeout(timeout)
    s.connect((OPERATOR, attack.port))
    return s


class Attack:
    """Runs in threads of its own until stopped; says what it got."""

    def __init__(self, port, block, db):
        self.port, self.block, self.db = port, block, db
        self.stopping, self.threads, self.said = threading.Event(), [], {}
        self.opened, self.lock = 0, threading.Lock()

    def next_address(self):
        with self.lock:
            n, self.opened = self.opened // PER_ADDRESS, self.opened + 1
        return f"127.{self.block}.{n // 250}.{n % 250 + 1}"

    def count(self, what):
        self.said[what] = self.said.get(what, 0) + 1

    def run(self, target, *args):
        t = threading.Thread(target=target, args=args, daemon=True)
        t.start()
        self.threads.append(t)

    def stop(self):
        self.stopping.set()
        for t in self.threads:
            t.join(30)


class SlowHeads(Attack):
    def start(self):
        self.sockets = []
        for _ in range(1000):
            try:
                s = attacker_socket(self)
                s.send(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n")
                self.sockets.append(s)
                self.count("opened")
            except OSError as e:
                self.count("refused: " + type(e).__name__)
        self.run(self.trickle)

    def trickle(self):
        while not self.stopping.wait(1):
            for s in list(self.sockets):
                try:
                    s.send(b"X")
                except OSError:
                    self.sockets.remove(s)
                    self.count("closed by the server")
        for s in self.sockets:
            s.close()


class SlowExports(Attack):
    def start(self):
        for _ in range(16):
            self.run(self.read_slowly)

    def read_slowly(self):
        try:
            s = attacker_socket(self, receive_buffer=4096, timeout=300)
            s.send(("GET /devices?format=csv HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: " +
                    credentials(PASSWORD) + "\r\n\r\n").encode())
            self.count("asked")
            while not self.stopping.wait(2):
                if not s.recv(1024):
                    self.count("ended by the server")
                    break
            s.close()
        except OSError as e:
            self.count("failed: " + type(e).__name__)


class WrongLogins(Attack):
    def start(self):
        for n in range(200):
            self.run(self.guess, n)

    def guess(self, n):
        while not self.stopping.is_set():
            try:
                c = http.client.HTTPConnection(OPERATOR, self.port, timeout=30,
                                               source_address=(self.next_address(), 0))
                c.request("GET", "/", headers={"Authorization": credentials(f"guess {n}")})
                self.count(str(c.getresponse().status))
                c.close()
            except (OSError, http.client.HTTPException) as e:
                self.count(type(e).__name__)
                self.stopping.wait(0.1)


class LiveStreams(Attack):
    def start(self):
        self.sockets = []
        for _ in range(1000):
            try:
                s = attacker_socket(self)
                s.send(("GET /events/stream HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: " +
                        credentials(PASSWORD) + "\r\nAccept: text/event-stream\r\n\r\n").encode())
                head = s.recv(4096).split(b"\r\n", 1)[0].decode(errors="replace")
                self.count(head[9:12] if head.startswith("HTTP/1.1") else "no answer")
                s.setblocking(False)
                self.sockets.append(s)
            except OSError as e:
                self.count("failed: " + type(e).__name__)
        self.run(self.drain)
        self.run(self.commit_and_time)

    def commit_and_time(self):
        """20 events committed while every stream is open, each timed from its
        commit to an operator's stream (the program prints the figures)."""
        answer = subprocess.run(
            [os.path.join(BUILD, "bench", "serve_event_latency"), self.db,
             f"http://{OPERATOR}:{self.port}/", "20"],
            env=dict(os.environ, QUILLAN_AUTHORIZATION=credentials(PASSWORD)),
            capture_output=True, text=True, timeout=120)
        for line in (answer.stdout + answer.stderr).splitlines():
            if line.strip():
                self.count("latency: " + line.strip())

    def drain(self):
        while not self.stopping.is_set() and self.sockets:
            ready, _, _ = select.select(self.sockets[:1000], [], [], 0.5)
            for s in ready:
                try:
                    if not s.recv(65536):
                        self.sockets.remove(s)
                        self.count("ended by the server")
                except OSError:
                    self.sockets.remove(s)
        for s in self.sockets:
            s.close()


class SixExports(Attack):
    def start(self):
        for _ in range(6):
            self.run(self.read_whole)

    def read_whole(self):
        try:
            s = attacker_socket(self, timeout=300)
            started = time.monotonic()
            s.send(("GET /devices?format=csv HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: " +
                    credentials(PASSWORD) + "\r\nConnection: close\r\n\r\n").encode())
            first, total = None, 0
            while True:
                data = s.recv(1 << 16)
                if not data:
                    break
                if first is None:
                    first = time.monotonic() - started
                total += len(data)
            s.close()
            self.count(f"first byte {first * 1000:.0f} ms, {total / 1048576:.1f} MiB in "
                       f"{time.monotonic() - started:.1f} s")
        except OSError as e:
            self.count("failed: " + type(e).__name__)


ATTACKS = [("none", None), ("slow-heads", SlowHeads), ("slow-exports", SlowExports),
           ("wrong-logins", WrongLogins), ("live-streams", LiveStreams),
           ("six-exports", SixExports)]


def main():
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    with open("/proc/loadavg") as f:
        load = " ".join(f.read().split()[:3])
    print(f"machine: {os.cpu_count()} cores, load {load}")
    with tempfile.TemporaryDirectory() as work:
        db = os.environ.get("QUILLAN_FLEET") or os.path.join(work, "inventory.db")
        start = time.monotonic()
        if os.environ.get("QUILLAN_FLEET"):
            subprocess.run([os.path.join(BUILD, "bench", "make_fleet"), db, "0", "0"], check=True)
        else:
            subprocess.run([os.path.join(BUILD, "bench", "make_fleet"), db, str(DEVICES),
                            str(EVENTS)], check=True)
        print(f"inventory ready in {time.monotonic() - start:.0f} s")
        server = Server(db, work)
        try:
            print(f"{'attack':14} {'answered':>9} {'median-ms':>10} {'slowest-ms':>11}  statuses; what the attack got")
            for n, (name, kind) in enumerate(ATTACKS):
                attack = kind(server.port, n, db) if kind else None
                if attack:
                    attack.start()
                    time.sleep(min(SECONDS, 5))  # let it take hold
                answers = [page(server.port, PAGES[i % len(PAGES)]) for i in range(20)]
                if attack:
                    attack.stop()
                times = [t * 1000 for _, t in answers]
                statuses = {}
                for status, _ in answers:
                    statuses[status] = statuses.get(status, 0) + 1
                answered = sum(1 for status, _ in answers if status == 200)
                got = "; ".join(f"{k} {v}" for k, v in sorted(attack.said.items())) if attack else ""
                print(f"{name:14} {answered:>6}/20 {statistics.median(times):>10.0f} {max(times):>11.0f}"
                      f"  {statuses}; {got}", flush=True)
                # What the attack left behind drains before the next one.
                deadline = time.monotonic() + 60
                while page(server.port, "/metrics", timeout=5)[0] != 200 and time.monotonic() < deadline:
                    time.sleep(0.5)
            print(f"server's peak memory {server.peak_mib():.0f} MiB")
        finally:
            server.stop()


if __name__ == "__main__":
    main()
