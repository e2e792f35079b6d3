"""quillan serve without a browser: the API's JSON, /metrics through
promtool, the headers, the refusal to listen beyond the loopback without TLS
and users, TLS with a user and a wrong password, and requests past the
limits. On an inventory a real watcher made from frames in namespaces."""
import base64
import contextlib
import json
import os
import re
import socket
import sqlite3
import ssl
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.request
import warnings

import serve_fixture

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    import crypt  # Debian's python3 3.11: libxcrypt's bcrypt, as the server uses

ARGS = serve_fixture.arguments()
FLEET = None
SERVER = None
# The keys of `quillan inventory --json`.
DEVICE_KEYS = ["mac", "model", "ip", "adapter", "first_seen", "last_seen", "sensor", "state",
               "changes", "vlan", "ipv6"]
EVENT_KEYS = ["event", "mac", "model", "ip", "old_ip", "adapter", "old_adapter", "time", "sensor",
              "sequence", "other_mac", "silent_since", "vlan"]


def setUpModule():
    global FLEET, SERVER
    FLEET = serve_fixture.Fleet(ARGS, "h").__enter__()
    try:
        SERVER = serve_fixture.Server(ARGS, FLEET.db).__enter__()
    except BaseException:
        FLEET.stop()
        raise


def tearDownModule():
    if SERVER:
        SERVER.__exit__()
    if FLEET:
        FLEET.stop()


def get(path, url=None, context=None, headers=None):
    request = urllib.request.Request((url or SERVER.url).rstrip("/") + path, headers=headers or {})
    try:
        with urllib.request.urlopen(request, timeout=10, context=context) as response:
            return response.status, dict(response.headers), response.read().decode()
    except urllib.error.HTTPError as error:
        return error.code, dict(error.headers), error.read().decode()


def get_json(path):
    status, _, body = get(path)
    return status, json.loads(body)


def raw(request_bytes, port=None):
    """Sends bytes as they are and returns the status line's code."""
    port = port or int(SERVER.url.rsplit(":", 1)[1].strip("/"))
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        s.sendall(request_bytes)
        reply = s.recv(4096).decode("latin-1")
    return int(reply.split(" ")[1]) if reply else 0


class Api(unittest.TestCase):
    def test_devices_in_the_command_line_shape_and_pages_that_add_up(self):
        status, whole = get_json("/api/v1/devices")
        self.assertEqual(200, status)
        self.assertEqual(7, whole["matching"])
        self.assertIsNone(whole["next"])
        for device in whole["devices"]:
            self.assertEqual(DEVICE_KEYS, list(device))
            self.assertEqual(serve_fixture.HOSTILE_SENSOR, device["sensor"])
            self.assertRegex(device["first_seen"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$")
        paged, cursor = [], ""
        while True:
            status, page = get_json("/api/v1/devices?sort=ip&dir=desc&limit=3" +
                                    ("&after=" + cursor if cursor else ""))
            self.assertEqual(200, status)
            paged += [d["ip"] for d in page["devices"]]
            if page["next"] is None:
                break
            cursor = page["next"]
        self.assertEqual(sorted((d["ip"] for d in whole["devices"]), reverse=True), paged)

    def test_one_device_with_its_history(self):
        status, history = get_json("/api/v1/devices/02:5C:B1:20:05:00")
        self.assertEqual(200, status)
        self.assertEqual(["devices", "history", "events", "ipv6"], list(history))
        self.assertEqual([], history["ipv6"])  # heard over IPv4 alone
        self.assertEqual("RG73", history["devices"][0]["model"])
        self.assertEqual("new", history["events"][-1]["event"])
        self.assertEqual([None], [i["to"] for i in history["history"] if i["what"] == "online"])
        status, missing = get_json("/api/v1/devices/02:5C:B1:FF:FF:FF")
        self.assertEqual((404, "no sensor knows 02:5C:B1:FF:FF:FF"), (status, missing["error"]))

    def test_the_command_lines_input_forms(self):
        """A time ago and a MAC as people type it, read as the command line
        reads them."""
        def cli_events(*args):
            out = subprocess.run([ARGS.quillan, "events", "--db", FLEET.db, "--json", *args],
                                 capture_output=True, text=True, check=True).stdout
            return [json.loads(line)["sequence"] for line in out.splitlines()]
        for since in ("2d", "90s", "2999-01-01"):
            status, page = get_json("/api/v1/events?since=" + since)
            self.assertEqual(200, status, since)
            self.assertEqual(sorted(cli_events("--since", since)),
                             sorted(e["sequence"] for e in page["events"]), since)
        self.assertEqual(7, len(get_json("/api/v1/events?since=2d")[1]["events"]))
        for typed in ("02:5c:b1:20:05:00", "02-5C-B1-20-05-00", "025cb1200500"):
            status, history = get_json("/api/v1/devices/" + typed)
            self.assertEqual(200, status, typed)
            self.assertEqual("02:5C:B1:20:05:00", history["devices"][0]["mac"], typed)
            status, page = get_json("/api/v1/events?mac=" + typed)
            self.assertEqual(["02:5C:B1:20:05:00"], sorted({e["mac"] for e in page["events"]}))
            subprocess.run([ARGS.quillan, "history", typed, "--db", FLEET.db, "--json"],
                           capture_output=True, check=True)

    def test_events_newest_first_with_filters(self):
        status, page = get_json("/api/v1/events?kind=new")
        self.assertEqual(200, status)
        events = page["events"]
        self.assertEqual(7, len(events))
        self.assertEqual(EVENT_KEYS, list(events[0]))
        # The same events and columns as `quillan events`, in JSON and in CSV.
        for form in ("json", "csv"):
            command = subprocess.run([ARGS.quillan, "events", "--db", FLEET.db, "--" + form],
                                     capture_output=True, text=True, check=True).stdout
            _, _, export = get("/events?format=" + form)
            first = command.splitlines()[0]
            self.assertEqual(list(json.loads(first)) if form == "json" else first,
                             list(json.loads(export.splitlines()[0])) if form == "json"
                             else export.splitlines()[0], form)
        self.assertIsNone(events[0]["old_ip"])
        self.assertIsInstance(events[0]["sequence"], int)
        self.assertEqual(sorted((e["time"] for e in events), reverse=True),
                         [e["time"] for e in events])
        self.assertEqual([], get_json("/api/v1/events?kind=moved")[1]["events"])
        self.assertEqual([], get_json("/api/v1/events?since=2999-01-01")[1]["events"])
        status, sensors = get_json("/api/v1/sensors")
        self.assertEqual(serve_fixture.HOSTILE_SENSOR, sensors["sensors"][0]["sensor"])
        self.assertEqual(7, sensors["sensors"][0]["devices"])

    def test_sensors_in_the_shape_of_quillan_sensors(self):
        status, answer = get_json("/api/v1/sensors")
        self.assertEqual(200, status)
        sensor = answer["sensors"][0]
        command = subprocess.run([ARGS.quillan, "sensors", "--db", FLEET.db, "--json"],
                                 capture_output=True, text=True, check=True)
        line = json.loads(command.stdout.splitlines()[0])
        # The command line's members, in its order, then the inventory's own.
        self.assertEqual(list(line) + ["devices", "last_event", "last_device_seen"],
                         list(sensor))
        self.assertEqual((serve_fixture.HOSTILE_SENSOR, "listening", [FLEET.capture_if], [], None),
                         (sensor["sensor"], sensor["state"], sensor["listening"], sensor["lost"],
                          sensor["spool_backlog"]))
        self.assertEqual((line["sensor"], line["started"]), (sensor["sensor"], sensor["started"]))

    def test_ip_and_mac_filters_in_the_api_the_page_and_the_export(self):
        _, whole = get_json("/api/v1/devices")
        one = whole["devices"][0]
        network = ".".join(one["ip"].split(".")[:3]) + ".0/24"
        prefix = one["mac"][:8].lower()
        expected = sorted(d["mac"] for d in whole["devices"]
                          if d["ip"].startswith(network[:-4]) and d["mac"].startswith(prefix.upper()))
        query = "ip=%s&mac=%s" % (network, prefix)
        status, page = get_json("/api/v1/devices?" + query)
        self.assertEqual(200, status)
        self.assertEqual(expected, sorted(d["mac"] for d in page["devices"]))
        self.assertEqual(len(expected), page["matching"])
        status, _, html = get("/devices?" + query)
        self.assertEqual(200, status)
        self.assertIn('name="ip" placeholder="10.1.0.0/16" value="%s"' % network, html)
        self.assertIn('name="mac" placeholder="02:5C:B1" value="%s"' % prefix.upper(), html)
        _, _, csv = get("/devices?format=csv&" + query)
        self.assertEqual(expected, sorted(line.split(",")[0] for line in csv.splitlines()[1:]))
        _, _, none = get("/api/v1/devices?ip=192.0.2.0/24")
        self.assertEqual([], json.loads(none)["devices"])

    def test_vlan_filter_in_the_api_and_the_export(self):
        # The demo's devices send untagged frames: no VLAN, each of them.
        _, whole = get_json("/api/v1/devices")
        self.assertEqual([None] * 7, [d["vlan"] for d in whole["devices"]])
        self.assertEqual(7, get_json("/api/v1/devices?vlan=none")[1]["matching"])
        self.assertEqual(0, get_json("/api/v1/devices?vlan=40")[1]["matching"])
        self.assertEqual([], get_json("/api/v1/events?vlan=40")[1]["events"])
        self.assertEqual(7, len(get_json("/api/v1/events?vlan=none&kind=new")[1]["events"]))
        _, _, csv = get("/devices?format=csv&vlan=none")
        self.assertIn("vlan", csv.splitlines()[0].split(","), csv)
        self.assertEqual(7, len(csv.splitlines()) - 1)

    def test_counts_kept_by_the_watchers_writes_match_the_rows(self):
        with sqlite3.connect("file:%s?mode=ro" % FLEET.db, uri=True) as db:
            def pairs(sql):
                return sorted(db.execute(sql).fetchall())
            self.assertEqual(
                pairs("SELECT sensor, state, model, count(*) FROM device GROUP BY 1, 2, 3"),
                pairs("SELECT sensor, state, model, n FROM device_tally WHERE n > 0"))
            self.assertEqual(pairs("SELECT sensor, kind, count(*) FROM event GROUP BY 1, 2"),
                             pairs("SELECT sensor, kind, n FROM event_tally WHERE n > 0"))
            self.assertEqual(7, db.execute("SELECT sum(n) FROM device_tally").fetchone()[0])

    def test_bad_parameters_are_400_with_the_reason(self):
        cases = [
            ("/api/v1/devices?ip=10.1.2.3/16", "ip must be an IPv4 address or network"),
            ("/api/v1/devices?mac=02:5", "mac must be the start of a MAC address"),
            ("/api/v1/devices?state=asleep", "state must be online, gone, conflict, flapping or unwatched"),
            ("/api/v1/devices?sort=colour", "sort must name a column"),
            ("/api/v1/devices?limit=0", "limit must be a whole number from 1 to 1000"),
            ("/api/v1/devices?after=zz", "the cursor is not valid"),
            ("/api/v1/events?since=2026-02-31", "since must be an RFC 3339 time"),
            ("/api/v1/events?since=1x", "or a time ago (90s, 15m, 1h, 2d)"),
            ("/api/v1/devices?vlan=4095", "vlan must be a VLAN id from 1 to 4094, or none"),
            ("/api/v1/events?vlan=ten", "vlan must be a VLAN id from 1 to 4094, or none"),
            ("/api/v1/events?kind=bogus", "kind must be one of new, ip-changed, moved, back, gone"),
        ]
        for path, reason in cases:
            status, body = get_json(path)
            self.assertEqual(400, status, path)
            self.assertIn(reason, body["error"], path)


class Metrics(unittest.TestCase):
    def test_promtool_accepts_the_metrics(self):
        status, headers, text = get("/metrics")
        self.assertEqual(200, status)
        self.assertTrue(headers["Content-Type"].startswith("text/plain; version=0.0.4"))
        sensor = serve_fixture.HOSTILE_SENSOR
        # Devices by sensor, state and model: the models of the demo's seven,
        # all online, and no label folded into a name.
        devices = {}
        for line in text.splitlines():
            if line.startswith("quillan_devices{"):
                labels, value = line[len("quillan_devices{"):].rsplit("} ", 1)
                devices[labels] = int(value)
        self.assertEqual(7, sum(devices.values()), text)
        for labels in devices:
            self.assertTrue(labels.startswith('sensor="%s",state="online",model="' % sensor), labels)
        self.assertIn('sensor="%s",state="online",model="RG73"' % sensor, devices)
        self.assertNotIn("_by_", text)
        # Every device is online: no problem series at all.
        self.assertNotIn("quillan_device_problem{", text)
        self.assertNotIn("quillan_ip_conflict{", text)
        self.assertRegex(text, r'\nquillan_build_info\{version="[0-9.]+"\} 1\n')
        self.assertIn("\nquillan_store_up 1\n", text)
        self.assertIn('quillan_sensor_state{sensor="%s",state="listening"} 1\n' % sensor, text)
        self.assertIn('quillan_sensor_adapter_up{sensor="%s",adapter="%s"} 1\n'
                      % (sensor, FLEET.capture_if), text)
        self.assertIn('quillan_events_total{kind="new",sensor="%s"} 7\n' % sensor, text)
        for figure in ("quillan_sensor_heartbeat_timestamp_seconds", "quillan_sensor_frames_total",
                       "quillan_sensor_drops_total"):
            self.assertIn('%s{sensor="%s"} ' % (figure, sensor), text)
        for figure in ("quillan_sensor_lost_adapters", "quillan_sensor_spool_backlog_rows"):
            self.assertIn('%s{sensor="%s"} 0\n' % (figure, sensor), text)
        check = subprocess.run(["promtool", "check", "metrics"], input=text, text=True,
                               capture_output=True)
        self.assertEqual(0, check.returncode, check.stdout + check.stderr)


class Pages(unittest.TestCase):
    def test_the_events_page_offers_every_kind_the_watcher_records(self):
        _, _, html = get("/events")
        offered = re.findall(r'<option value="([a-z-]+)"', html.split('name="kind"', 1)[1]
                             .split("</select>", 1)[0])
        self.assertEqual(["new", "ip-changed", "moved", "back", "gone", "ip-conflict", "flapping",
                          "ip-conflict-ended", "flapping-ended"], offered)


def exchange(request_bytes, port=None):
    """Sends bytes as they are and returns everything the server sent until
    it closed the connection."""
    port = port or int(SERVER.url.rsplit(":", 1)[1].strip("/"))
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        s.sendall(request_bytes)
        reply = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                return reply.decode("latin-1")
            reply += chunk


class Requests(unittest.TestCase):
    def test_on_the_loopback_only_its_own_host_names_are_answered(self):
        port = int(SERVER.url.rsplit(":", 1)[1].strip("/"))
        cases = [
            ("localhost", 200), ("LOCALHOST:%d" % port, 200), ("127.0.0.1:%d" % port, 200),
            ("127.0.0.1", 200), ("attacker.example", 421), ("attacker.example:%d" % port, 421),
            ("127.0.0.1.attacker.example", 421), ("quillan.lan", 421),
        ]
        for host, code in cases:
            self.assertEqual(code, raw(b"GET /api/v1/sensors HTTP/1.1\r\nHost: %s\r\n\r\n"
                                       % host.encode()), host)
        # Two Host fields are no host.
        self.assertEqual(421, raw(b"GET / HTTP/1.1\r\nHost: localhost\r\nHost: evil\r\n\r\n"))
        # A name of the operator's is added with --web-host.
        with serve_fixture.Server(ARGS, FLEET.db, "--web-host", "quillan.lan") as named:
            named_port = int(named.url.rsplit(":", 1)[1].strip("/"))
            for host, code in [("quillan.lan", 200), ("Quillan.LAN.:80", 200), ("localhost", 200),
                               ("other.lan", 421)]:
                self.assertEqual(code, raw(b"GET / HTTP/1.1\r\nHost: %s\r\n\r\n"
                                           % host.encode(), named_port), host)
        bad = subprocess.run([ARGS.quillan, "serve", "--db", FLEET.db, "--web-host", "a b"],
                             capture_output=True, text=True, timeout=20)
        self.assertEqual(2, bad.returncode, bad.stderr)

    def test_a_body_is_refused_and_never_read_as_a_request(self):
        inner = b"GET /api/v1/sensors HTTP/1.1\r\nHost: localhost\r\n\r\n"
        for lengths in [b"Content-Length: %d\r\n" % len(inner),
                        b"Content-Length: %d\r\nContent-Length: 0\r\n" % len(inner),
                        b"Content-Length: 0\r\nContent-Length: %d\r\n" % len(inner)]:
            reply = exchange(b"GET / HTTP/1.1\r\nHost: localhost\r\n" + lengths + b"\r\n" +
                             inner)
            self.assertEqual(1, reply.count("HTTP/1.1 "), reply)
            self.assertTrue(reply.startswith("HTTP/1.1 400"), reply)
            self.assertNotIn('"sensors"', reply)

    def test_parameters_that_are_not_text_are_400_on_every_surface(self):
        for path in ["/api/v1/devices?sensor=%00", "/api/v1/devices?q=%C0%AF",
                     "/api/v1/events?sensor=a%00b", "/devices?model=%FF", "/events?kind=%80",
                     "/api/v1/devices?%FF=1"]:
            status, headers, body = get(path)
            self.assertEqual(400, status, path)
            self.assertIn("not UTF-8 text or holds NUL", body, path)
            if path.startswith("/api/"):
                self.assertEqual("application/json", headers["Content-Type"], path)

    def test_device_addresses_in_any_case_and_errors_in_json(self):
        _, whole = get_json("/api/v1/devices")
        mac = whole["devices"][0]["mac"]
        for text in [mac, mac.lower(), mac.replace(":", "-").lower()]:
            status, device = get_json("/api/v1/devices/" + text)
            self.assertEqual(200, status, text)
            self.assertEqual(mac, device["devices"][0]["mac"], text)
            self.assertEqual(200, get("/device/" + text)[0], text)
        for path in ["/device/", "/device/02:5C", "/api/v1/devices/", "/api/v1/devices/x"]:
            self.assertEqual(404, get(path)[0], path)
        for path in ["/api/v1/nothing", "/api/v2/devices", "/api/v1/devices/02:5C"]:
            status, headers, body = get(path)
            self.assertEqual(404, status, path)
            self.assertEqual("application/json", headers["Content-Type"], path)
            self.assertIn("error", json.loads(body), path)
        status, events = get_json("/api/v1/events?mac=" + mac.lower())
        self.assertEqual(200, status)
        self.assertEqual({mac}, {e["mac"] for e in events["events"]})
        self.assertEqual(400, get("/api/v1/events?mac=02:5C:B1")[0])


class Restore(unittest.TestCase):
    def test_an_inventory_replaced_or_removed_is_read_anew(self):
        """A restore puts another file where the inventory was: the server
        reads the new one within seconds, and a removed one is a failure
        until a file is back, said in the log, not on the page."""
        db = os.path.join(ARGS.scratch, "restored.db")
        copy_inventory(FLEET.db, db)
        with serve_fixture.Server(ARGS, db) as server:
            self.assertEqual(7, get_json_from(server, "/api/v1/devices")[1]["matching"])
            smaller = os.path.join(ARGS.scratch, "smaller.db")
            copy_inventory(FLEET.db, smaller,
                           "DELETE FROM device WHERE mac > (SELECT min(mac) FROM device)")
            os.replace(smaller, db)
            self.assertTrue(wait_until(
                lambda: get_json_from(server, "/api/v1/devices")[1].get("matching") == 1, 30))
            os.remove(db)
            self.assertTrue(wait_until(
                lambda: get_json_from(server, "/api/v1/devices")[0] == 500, 30))
            status, _, body = get("/devices", url=server.url)
            self.assertEqual(500, status)
            self.assertNotIn(db, body)
            copy_inventory(FLEET.db, db)
            self.assertTrue(wait_until(
                lambda: get_json_from(server, "/api/v1/devices")[1].get("matching") == 7, 30))
            server.expect_log("was replaced or removed; reading it anew",
                              "cannot read the inventory")


def copy_inventory(source, target, change=None):
    """A whole copy of a live inventory, changed as asked, in a file of its
    own without a write-ahead log, as a restore leaves it."""
    with contextlib.closing(sqlite3.connect(source)) as src, \
            contextlib.closing(sqlite3.connect(target)) as dst:
        src.backup(dst)
        if change:
            dst.execute(change)
            dst.commit()
        dst.execute("PRAGMA journal_mode=DELETE")


def get_json_from(server, path):
    status, _, body = get(path, url=server.url)
    return status, json.loads(body)


def wait_until(done, seconds):
    deadline = time.monotonic() + seconds
    while not done():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.2)
    return True


class ReadOnlyInventory(unittest.TestCase):
    def test_serve_makes_no_file_beside_an_inventory_and_follows_a_writer_that_starts(self):
        """An inventory whose watcher is not running has no write-ahead log
        beside it: serve, as a user of its own, reads it and makes no file
        there, whether or not it may write in the directory; once a writer
        starts, serve reads its commits. A live watcher's inventory: see
        every other test here."""
        for case, mode in (("a read-only directory", 0o755), ("a writable one", 0o777)):
            with self.subTest(case), tempfile.TemporaryDirectory(dir="/tmp") as directory:
                os.chmod(directory, 0o755)
                db = os.path.join(directory, "inventory.db")
                copy_inventory(FLEET.db, db)
                with contextlib.closing(sqlite3.connect(db)) as closed:
                    closed.execute("PRAGMA journal_mode=WAL")  # as a writer that closed leaves it
                os.chmod(db, 0o644)
                os.chmod(directory, mode)
                before = sorted(os.listdir(directory))
                server = serve_fixture.Server(ARGS, db)
                server.command = ["setpriv", "--reuid=nobody", "--regid=nogroup",
                                  "--clear-groups"] + server.command
                with server:
                    for path in ("/api/v1/devices", "/devices", "/events", "/metrics"):
                        self.assertEqual(200, get(path, url=server.url)[0], path)
                    self.assertEqual(7, get_json_from(server, "/api/v1/devices")[1]["matching"])
                    self.assertEqual(before, sorted(os.listdir(directory)))
                    with contextlib.closing(sqlite3.connect(db)) as writer:
                        writer.execute("DELETE FROM device WHERE mac = (SELECT min(mac) FROM device)")
                        writer.commit()
                        self.assertTrue(wait_until(lambda: get_json_from(
                            server, "/api/v1/devices")[1].get("matching") == 6, 30))


class NotifierHealth(unittest.TestCase):
    def test_the_notifiers_deliveries_are_in_the_metrics(self):
        """A notifier whose receiver is away: what it owes is in /metrics
        beside the fleet, read from its tables in the same inventory."""
        with serve_fixture.Fleet(ARGS, "n") as fleet, \
                serve_fixture.Server(ARGS, fleet.db) as server:
            self.assertNotIn("quillan_notify_", get("/metrics", url=server.url)[2])
            config = os.path.join(ARGS.scratch, "notify.yml")
            with open(config, "w") as f:
                f.write('channels:\n  hook: {type: webhook, url: "http://127.0.0.1:9/quillan"}\n'
                        "rules:\n  - channels: [hook]\n")
            notifier = subprocess.Popen([ARGS.quillan, "notify", "--db", fleet.db,
                                         "--config", config],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                self.assertTrue(wait_until(lambda: subprocess.run(
                    [ARGS.quillan, "notify", "--db", fleet.db, "--status"],
                    capture_output=True).returncode == 0, 30))
                fleet.play("arp,02:5C:B1:77:00:01,192.168.1.77,192.168.1.1")
                self.assertIsNotNone(fleet.events.wait_for("\tnew\t", 10))
                self.assertTrue(wait_until(
                    lambda: 'quillan_notify_pending_deliveries{channel="hook"} 1\n'
                    in get("/metrics", url=server.url)[2], 30))
                text = get("/metrics", url=server.url)[2]
                self.assertIn('quillan_notify_sent_deliveries{channel="hook"} 0\n', text)
                self.assertNotIn("quillan_notify_last_delivery_timestamp_seconds{", text)
                self.assertIn("quillan_notify_backlog_events{sensor=", text)
                # The overview: the channel in its table, and nothing failed yet.
                page = get("/", url=server.url)[2]
                self.assertIn('<table id="notifications"', page)
                self.assertRegex(page, r'<td data-label="Channel"[^>]*>hook</td>'
                                       r'<td data-label="Waiting"[^>]*>1</td>'
                                       r'<td data-label="Not delivered"[^>]*>0</td>')
                self.assertIn('data-kind="notifications" data-count="0"', page)
            finally:
                notifier.terminate()
                notifier.wait(20)


class Unwatched(unittest.TestCase):
    def test_a_stopped_sensors_devices_are_unwatched_in_every_count_list_and_series(self):
        """Its devices keep their stored state but are shown, filtered,
        counted and alerted on as unwatched, on every surface alike."""
        with serve_fixture.Fleet(ARGS, "u") as fleet:
            fleet.stop_watcher()
            with serve_fixture.Server(ARGS, fleet.db) as server:
                status, _, body = get("/api/v1/devices?state=unwatched", url=server.url)
                self.assertEqual(200, status, body)
                devices = json.loads(body)["devices"]
                self.assertEqual(7, len(devices), body)
                self.assertEqual({"unwatched"}, {d["state"] for d in devices})
                status, _, body = get("/api/v1/devices?state=online", url=server.url)
                self.assertEqual([], json.loads(body)["devices"], body)
                _, _, text = get("/metrics", url=server.url)
                self.assertEqual(7, text.count('quillan_device_problem{'), text)
                self.assertEqual(7, text.count('state="unwatched"} 1\n'), text)
                self.assertNotIn('state="online",model=', text)
                self.assertIn('quillan_sensor_state{sensor="%s",state="stopped"} 1'
                              % serve_fixture.HOSTILE_SENSOR, text)
                _, _, html = get("/", url=server.url)
                self.assertIn('data-kind="unwatched" data-count="7"', html)
                # As the command line says it.
                listed = subprocess.run([ARGS.quillan, "inventory", "--db", fleet.db, "--state",
                                         "unwatched", "--json"], capture_output=True, text=True,
                                        check=True).stdout.splitlines()
                self.assertEqual(sorted(d["mac"] for d in devices),
                                 sorted(json.loads(line)["mac"] for line in listed))


class Headers(unittest.TestCase):
    def test_every_answer_carries_the_policy_and_no_path_reaches_files(self):
        for path in ["/", "/devices?q=%3Cscript%3E", "/assets/quillan.js", "/no-such-page",
                     "/assets/../../../../etc/passwd", "/assets/%2e%2e/%2e%2e/etc/passwd"]:
            status, headers, body = get(path)
            self.assertIn("script-src 'self'", headers["Content-Security-Policy"], path)
            self.assertIn("frame-ancestors 'none'", headers["Content-Security-Policy"], path)
            self.assertEqual("nosniff", headers["X-Content-Type-Options"], path)
            self.assertNotIn("root:", body, path)
            self.assertNotIn("<script>", body, path)
        self.assertEqual(404, get("/assets/../../../../etc/passwd")[0])


class Refusals(unittest.TestCase):
    def serve(self, *options):
        return subprocess.run([ARGS.quillan, "serve", "--db", FLEET.db] + list(options),
                              capture_output=True, text=True, timeout=20)

    def test_beyond_the_loopback_only_with_tls_and_users(self):
        config = os.path.join(ARGS.scratch, "tls-only.yml")
        with open(config, "w") as f:
            f.write("tls_server_config:\n  cert_file: /nonexistent.crt\n  key_file: /nonexistent.key\n")
        bad = os.path.join(ARGS.scratch, "bad.yml")
        with open(bad, "w") as f:
            f.write("basic_auth_users:\n  alice: secret\n")
        cases = [
            (["--listen", "0.0.0.0:0"], 1, "refusing to listen on 0.0.0.0:0"),
            (["--listen", "[::]:0"], 1, "refusing to listen on [::]:0"),
            (["--listen", "0.0.0.0:0", "--web-config", config], 1, "refusing to listen"),
            (["--web-config", bad], 1, "line 2: the password of 'alice' is not a bcrypt hash"),
            (["--listen", "localhost:10380"], 2, "bad argument 'localhost:10380' for '--listen'"),
            (["--port", "1"], 2, "unknown option '--port'"),
            # The port the module's server holds: refused, not shared with it.
            (["--listen", SERVER.url.split("//")[1].strip("/")], 1,
             "cannot listen on 127.0.0.1 port"),
        ]
        for options, code, message in cases:
            result = self.serve(*options)
            self.assertEqual(code, result.returncode, options)
            self.assertIn(message, result.stderr, options)


class Tls(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.cert = os.path.join(ARGS.scratch, "web.crt")
        cls.key = os.path.join(ARGS.scratch, "web.key")
        serve_fixture.run("openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                          "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj",
                          "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                          "-keyout", cls.key, "-out", cls.cert)
        hashed = crypt.crypt("right horse", crypt.mksalt(crypt.METHOD_BLOWFISH, rounds=16))
        assert hashed.startswith("$2b$"), hashed
        cls.config = os.path.join(ARGS.scratch, "web.yml")
        with open(cls.config, "w") as f:
            f.write("tls_server_config:\n  cert_file: %s\n  key_file: %s\n"
                    "basic_auth_users:\n  alice: '%s'\n" % (cls.cert, cls.key, hashed))
        cls.context = ssl.create_default_context(cafile=cls.cert)

    def auth(self, user, password):
        token = base64.b64encode(("%s:%s" % (user, password)).encode()).decode()
        return {"Authorization": "Basic " + token}

    def test_a_user_in_and_a_wrong_password_out_after_a_fixed_delay(self):
        # Open to every address once TLS and a user are configured.
        with serve_fixture.Server(ARGS, FLEET.db, "--listen", "0.0.0.0:0",
                                  "--web-config", self.config) as server:
            url = server.url.replace("0.0.0.0", "127.0.0.1")
            self.assertTrue(url.startswith("https://"))
            status, _, body = get("/api/v1/sensors", url, self.context,
                                  self.auth("alice", "right horse"))
            self.assertEqual(200, status)
            for headers in [self.auth("alice", "wrong horse"), self.auth("mallory", "right horse"),
                            {}]:
                started = time.monotonic()
                status, answer_headers, _ = get("/api/v1/sensors", url, self.context, headers)
                elapsed = time.monotonic() - started
                self.assertEqual(401, status, headers)
                self.assertIn("Basic", answer_headers["WWW-Authenticate"])
                self.assertGreaterEqual(elapsed, 1.0, headers)
            # TLS 1.2 with a CBC suite is refused; with an AEAD one it serves.
            for ciphers, served in [("ECDHE-ECDSA-AES128-SHA:ECDHE-ECDSA-AES256-SHA384", False),
                                    ("ECDHE-ECDSA-AES128-GCM-SHA256", True)]:
                old_tls = ssl.create_default_context(cafile=self.cert)
                old_tls.maximum_version = ssl.TLSVersion.TLSv1_2
                old_tls.set_ciphers(ciphers)
                try:
                    status = get("/api/v1/sensors", url, old_tls,
                                 self.auth("alice", "right horse"))[0]
                except (ssl.SSLError, urllib.error.URLError):
                    status = None
                self.assertEqual(200 if served else None, status, ciphers)
            # Plain HTTP on the TLS port gets no page.
            port = int(url.rsplit(":", 1)[1].strip("/"))
            self.assertNotEqual(200, raw(b"GET / HTTP/1.1\r\nHost: localhost\r\n\r\n", port))

    def test_an_address_that_keeps_guessing_is_answered_429(self):
        with serve_fixture.Server(ARGS, FLEET.db, "--listen", "0.0.0.0:0",
                                  "--web-config", self.config) as server:
            url = server.url.replace("0.0.0.0", "127.0.0.1")
            # Ten wrong guesses at once (each waits its second in a worker).
            guesses = [threading.Thread(target=get, args=(
                "/api/v1/sensors", url, self.context, self.auth("alice", "guess %d" % i)))
                for i in range(10)]
            for g in guesses:
                g.start()
            for g in guesses:
                g.join()
            # Even the right password: no password is checked from there.
            status, headers, _ = get("/api/v1/sensors", url, self.context,
                                     self.auth("alice", "right horse"))
            self.assertEqual(429, status)
            self.assertGreater(int(headers["Retry-After"]), 500)

    def test_slow_clients_over_tls_hold_no_worker_either(self):
        with serve_fixture.Server(ARGS, FLEET.db, "--listen", "0.0.0.0:0",
                                  "--web-config", self.config) as server:
            url = server.url.replace("0.0.0.0", "127.0.0.1")
            port = int(url.rsplit(":", 1)[1].strip("/"))
            alice = self.auth("alice", "right horse")
            drip_past_the_deadline(
                self, port, lambda: get("/api/v1/devices", url, self.context, alice)[0],
                lambda s: self.context.wrap_socket(s, server_hostname="127.0.0.1"))


class Limits(unittest.TestCase):
    def test_requests_past_the_limits_are_refused(self):
        many_headers = b"".join(b"X-%d: y\r\n" % i for i in range(100))
        cases = [
            ("a URI of 9000 bytes", b"GET /" + b"a" * 9000 + b" HTTP/1.1\r\nHost: localhost\r\n\r\n", 414),
            ("100 header fields", b"GET / HTTP/1.1\r\nHost: localhost\r\n" + many_headers + b"\r\n", 431),
            ("a body of 20000 bytes",
             b"GET / HTTP/1.1\r\nHost: localhost\r\nContent-Length: 20000\r\n\r\n" + b"a" * 20000, 413),
            ("a POST", b"POST /api/v1/devices HTTP/1.1\r\nHost: localhost\r\nContent-Length: 0\r\n\r\n",
             404),
        ]
        for name, request, code in cases:
            self.assertEqual(code, raw(request), name)
        # A live stream holds no thread: many are open at once and pages are
        # still answered. One address holds at most 64 connections: past
        # them it is refused unanswered, while another address is served.
        port = int(SERVER.url.rsplit(":", 1)[1].strip("/"))
        held = []

        def connect(source="127.0.0.1"):
            s = socket.create_connection(("127.0.0.1", port), timeout=10,
                                         source_address=(source, 0))
            held.append(s)
            return s

        def answer(s, request=b"GET /api/v1/sensors HTTP/1.1\r\nHost: localhost\r\n\r\n"):
            s.sendall(request)
            try:
                return s.recv(4096).decode("latin-1")
            except ConnectionResetError:
                return ""

        try:
            for n in range(40):
                reply = answer(connect(), b"GET /events/stream HTTP/1.1\r\nHost: localhost\r\n\r\n")
                self.assertTrue(reply.startswith("HTTP/1.1 200 "), (n, reply))
            self.assertTrue(answer(connect()).startswith("HTTP/1.1 200 "))
            for _ in range(23):
                connect()
            self.assertEqual("", answer(connect()))
            self.assertTrue(answer(connect("127.0.0.2")).startswith("HTTP/1.1 200 "))
        finally:
            for s in held:
                s.close()
        # A header line past 8 KiB ends the exchange without a page.
        self.assertNotEqual(200, raw(b"GET / HTTP/1.1\r\nHost: localhost\r\nX-Long: " + b"a" * 9000 +
                                     b"\r\n\r\n"))


def drip_past_the_deadline(test, port, answer_whole, wrap=lambda s: s):
    """More slow clients than the server has workers, each sending a byte of
    its request every tenth of a second (no single read waits long): a whole
    request is still answered while they drip, and each slow one ends with
    408 once its request's time is out, though it never stopped sending."""
    request = b"GET /api/v1/sensors HTTP/1.1\r\nHost: localhost\r\nX-Pad: " + b"a" * 200 + b"\r\n\r\n"
    slow = []
    stop = threading.Event()

    def drip():
        for at in range(len(request) - 4):
            for s in slow:
                try:
                    s.send(request[at:at + 1])
                except OSError:
                    pass
            if stop.wait(0.1):
                return

    dripper = threading.Thread(target=drip)
    try:
        for _ in range(40):
            slow.append(wrap(socket.create_connection(("127.0.0.1", port), timeout=30)))
        dripper.start()
        for _ in range(3):
            test.assertEqual(200, answer_whole())
        for s in slow:
            reply = s.recv(4096).decode("latin-1")
            test.assertTrue(reply.startswith("HTTP/1.1 408 "), reply)
    finally:
        stop.set()
        if dripper.is_alive():
            dripper.join()
        for s in slow:
            s.close()


class SlowClients(unittest.TestCase):
    def test_requests_sent_a_byte_at_a_time_hold_no_worker_and_end_at_their_deadline(self):
        port = int(SERVER.url.rsplit(":", 1)[1].strip("/"))
        drip_past_the_deadline(self, port, lambda: get("/api/v1/devices")[0])


if __name__ == "__main__":
    unittest.main(verbosity=2)
