"""A real Prometheus (Debian's binary, on the loopback, its data in a
scratch directory) scrapes `quillan serve` every second and evaluates the
shipped rules: a device gone at the watcher fires an alert that names the
device's MAC. The rules are also checked by promtool and unit-tested with
`promtool test rules` over series in quillan's shape."""
import json
import os
import signal
import socket
import subprocess
import time
import unittest
import urllib.request

import serve_fixture

ARGS = serve_fixture.arguments()
RULES = os.path.abspath(os.path.join(ARGS.source, "docs/prometheus-rules.yml"))
# The demo's devices, each gone two seconds after its last frame.
DEMO_MACS = {"02:5C:B1:20:05:00", "02:5C:B1:44:02:00", "02:5C:B1:3A:0F:FF", "02:5C:B1:60:10:00",
             "02:5C:B1:01:25:00", "02:5C:B1:61:00:07", "02:5C:B1:43:01:00"}


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Prometheus:
    """`prometheus` on a free loopback port, scraping one target every
    second with the shipped rules; stopped and its data removed however the
    test ends."""

    def __init__(self, target):
        self.dir = os.path.join(ARGS.scratch, "prometheus")
        os.makedirs(os.path.join(self.dir, "data"))
        self.config = os.path.join(self.dir, "prometheus.yml")
        with open(self.config, "w") as f:
            f.write("global: {scrape_interval: 1s, evaluation_interval: 1s}\n"
                    "rule_files: [%s]\n"
                    "scrape_configs:\n"
                    "  - job_name: quillan\n"
                    "    static_configs: [{targets: ['%s']}]\n" % (json.dumps(RULES), target))
        self.port = free_port()
        self.url = "http://127.0.0.1:%d" % self.port
        self.process = None

    def __enter__(self):
        self.log = open(os.path.join(self.dir, "log"), "w")
        self.process = subprocess.Popen(
            ["prometheus", "--config.file", self.config,
             "--storage.tsdb.path", os.path.join(self.dir, "data"),
             "--web.listen-address", "127.0.0.1:%d" % self.port],
            stdout=self.log, stderr=subprocess.STDOUT)
        return self

    def __exit__(self, *exc):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()
        return False

    def get(self, path):
        with urllib.request.urlopen(self.url + path, timeout=5) as response:
            return json.loads(response.read().decode())

    def firing(self):
        try:
            alerts = self.get("/api/v1/alerts")["data"]["alerts"]
        except OSError:
            return []  # not listening yet
        return [a for a in alerts if a["state"] == "firing"]

    def log_text(self):
        with open(os.path.join(self.dir, "log")) as f:
            return f.read()[-3000:]


class Rules(unittest.TestCase):
    def test_promtool_accepts_the_shipped_rules(self):
        check = subprocess.run(["promtool", "check", "rules", RULES], capture_output=True,
                               text=True)
        self.assertEqual(0, check.returncode, check.stdout + check.stderr)
        self.assertIn("SUCCESS: 4 rules found", check.stdout)

    def test_each_rule_fires_on_series_in_quillans_shape(self):
        tests = os.path.join(os.path.dirname(os.path.abspath(__file__)), "prometheus_rules_test.yml")
        check = subprocess.run(["promtool", "test", "rules", tests], capture_output=True,
                               text=True)
        self.assertEqual(0, check.returncode, check.stdout + check.stderr)


class Scraped(unittest.TestCase):
    def test_a_gone_device_fires_an_alert_naming_its_mac(self):
        with serve_fixture.Fleet(ARGS, "p", "--quiet-after", "2s") as fleet, \
                serve_fixture.Server(ARGS, fleet.db) as server:
            target = server.url.split("//", 1)[1].rstrip("/")
            with Prometheus(target) as prometheus:
                deadline = time.monotonic() + 90
                gone = []
                while time.monotonic() < deadline and len(gone) < len(DEMO_MACS):
                    gone = [a for a in prometheus.firing() if a["labels"]["alertname"] ==
                            "QuillanDeviceGone"]
                    time.sleep(0.5)
                self.assertEqual(DEMO_MACS, {a["labels"]["mac"] for a in gone},
                                 prometheus.log_text())
                for alert in gone:
                    self.assertEqual(serve_fixture.HOSTILE_SENSOR, alert["labels"]["sensor"])
                    self.assertIn(alert["labels"]["mac"], alert["annotations"]["summary"])
                # The scrape itself was whole: the target is up.
                targets = prometheus.get("/api/v1/targets")["data"]["activeTargets"]
                self.assertEqual(["up"], [t["health"] for t in targets])
                # With a series per device gone, the text is still clean.
                with urllib.request.urlopen(server.url.rstrip("/") + "/metrics",
                                            timeout=10) as response:
                    text = response.read().decode()
                self.assertEqual(len(DEMO_MACS), text.count('quillan_device_problem{'), text)
                check = subprocess.run(["promtool", "check", "metrics"], input=text, text=True,
                                       capture_output=True)
                self.assertEqual(0, check.returncode, check.stdout + check.stderr)


if __name__ == "__main__":
    unittest.main()
