"""The web and the command line show the same rows: for every device and
event of an inventory that a real watcher made from frames in namespaces
(new devices, an IP claimed twice, every device gone, one back), the API,
its exports and its live stream have the keys and values of `quillan
inventory`, `events` and `history` with --json (and --csv), and a device's
history has the intervals of `quillan history`. Needs root."""
import csv
import http.client
import io
import json
import subprocess
import unittest
import urllib.parse
import urllib.request

import serve_fixture

ARGS = serve_fixture.arguments()
QUIET = 5  # seconds of silence after which the watcher says a device is gone
# 02:5C:B1:44:02:00 claims the IP of 02:5C:B1:20:05:00 within the quiet time.
CLAIM = "udp,02:5C:B1:44:02:00,192.168.1.20,192.168.1.255,5000,5001"
# 02:5C:B1:3A:0F:FF comes back after all are gone, on another IP.
RETURNING = "02:5C:B1:3A:0F:FF"
BACK = "arp,%s,192.168.1.33,192.168.1.1" % RETURNING


def command(*arguments):
    return subprocess.run([ARGS.quillan] + list(arguments), capture_output=True, text=True,
                          check=True).stdout


def json_lines(text):
    return [json.loads(line) for line in text.splitlines() if line]


def csv_rows(text):
    return list(csv.reader(io.StringIO(text)))


class Fixture:
    fleet = None
    server = None
    stream_cursor = None


def setUpModule():
    Fixture.fleet = serve_fixture.Fleet(ARGS, "r", "--quiet-after", "%ds" % QUIET).__enter__()
    try:
        fleet = Fixture.fleet
        fleet.play(CLAIM)
        if fleet.events.wait_for("\tip-conflict\t", 10) is None:
            raise RuntimeError("the watcher did not report the conflict")
        for _ in range(fleet.devices):
            if fleet.events.wait_for("\tgone\t", QUIET * 6) is None:
                raise RuntimeError("the watcher did not report every device gone")
        Fixture.server = serve_fixture.Server(ARGS, fleet.db).__enter__()
        # Where a live page would start following: the newest event so far.
        Fixture.stream_cursor = api("/api/v1/events?limit=1")["newest"]
        fleet.play(BACK)
        if fleet.events.wait_for("\tback\t", 10) is None:
            raise RuntimeError("the watcher did not report the device back")
        # Nothing changes while the two are compared.
        fleet.stop_watcher()
    except BaseException:
        tearDownModule()
        raise


def tearDownModule():
    if Fixture.server:
        Fixture.server.__exit__()
    if Fixture.fleet:
        Fixture.fleet.stop()


def fetch(path):
    with urllib.request.urlopen(Fixture.server.url.rstrip("/") + path, timeout=10) as response:
        return response.read().decode()


def api(path):
    return json.loads(fetch(path))


def key(row):
    return (row["sensor"], row["mac"], row.get("sequence", 0))


class SameRows(unittest.TestCase):
    def test_devices_as_the_inventory_command_shows_them(self):
        listed = json_lines(command("inventory", "--db", Fixture.fleet.db, "--json"))
        self.assertEqual(Fixture.fleet.devices, len(listed))
        answered = api("/api/v1/devices?limit=1000")["devices"]
        exported = json_lines(fetch("/devices?format=json"))
        for rows in (answered, exported):
            self.assertEqual([list(d) for d in listed], [list(d) for d in rows])
            self.assertEqual(sorted(listed, key=key), sorted(rows, key=key))
        self.assertIn("changes", listed[0])
        self.assertIn("ipv6", listed[0])

    def test_events_as_the_events_command_shows_them(self):
        listed = json_lines(command("events", "--db", Fixture.fleet.db, "--json"))
        kinds = {e["event"] for e in listed}
        self.assertTrue({"new", "ip-conflict", "gone", "back"} <= kinds, kinds)
        # The members that once were missing carry values here.
        self.assertTrue(any(e["other_mac"] for e in listed))
        self.assertTrue(any(e["silent_since"] for e in listed))
        answered = api("/api/v1/events?limit=1000")["events"]
        exported = json_lines(fetch("/events?format=json"))
        for rows in (answered, exported):
            self.assertEqual([list(e) for e in listed], [list(e) for e in rows])
            self.assertEqual(sorted(listed, key=key), sorted(rows, key=key))

    def test_the_csv_exports_have_the_columns_and_values_of_csv(self):
        for name, page in (("inventory", "/devices"), ("events", "/events")):
            listed = csv_rows(command(name, "--db", Fixture.fleet.db, "--csv"))
            exported = csv_rows(fetch(page + "?format=csv"))
            self.assertEqual(listed[0], exported[0], name)
            self.assertEqual(sorted(listed[1:]), sorted(exported[1:]), name)

    def test_the_live_stream_sends_events_as_the_events_command_shows_them(self):
        listed = {(e["sensor"], e["sequence"]): e
                  for e in json_lines(command("events", "--db", Fixture.fleet.db, "--json"))}
        host = urllib.parse.urlsplit(Fixture.server.url)
        connection = http.client.HTTPConnection(host.hostname, host.port, timeout=10)
        try:
            connection.request("GET", "/events/stream?newer=" +
                               urllib.parse.quote(Fixture.stream_cursor or ""))
            response = connection.getresponse()
            self.assertEqual(200, response.status)
            streamed = []
            while not any(e["event"] == "back" for e in streamed):
                line = response.readline().decode()
                self.assertTrue(line, "the stream ended before the device came back")
                if line.startswith("data: "):
                    streamed.append(json.loads(line[len("data: "):]))
        finally:
            connection.close()
        for event in streamed:
            self.assertEqual(listed[(event["sensor"], event["sequence"])], event)
            self.assertEqual(list(listed[(event["sensor"], event["sequence"])]), list(event))

    def test_each_devices_history_has_the_intervals_of_the_history_command(self):
        devices = json_lines(command("inventory", "--db", Fixture.fleet.db, "--json"))
        events = json_lines(command("events", "--db", Fixture.fleet.db, "--json"))
        for device in devices:
            mac = device["mac"]
            with self.subTest(mac=mac):
                intervals = json_lines(command("history", mac, "--db", Fixture.fleet.db,
                                               "--json"))
                answer = api("/api/v1/devices/" + mac)
                self.assertEqual(intervals, answer["history"])
                self.assertEqual([device], answer["devices"])
                # Presence ends at the gone event, and is open again once back.
                gone = [e["time"] for e in events if e["mac"] == mac and e["event"] == "gone"]
                online = [(i["from"], i["to"]) for i in intervals if i["what"] == "online"]
                ends = [to for _, to in online]
                self.assertEqual(gone + ([None] if mac == RETURNING else []), ends)
                # The current IP and adapter are held still.
                held = {(i["what"], i["value"]) for i in intervals if i["to"] is None}
                self.assertIn(("ip", device["ip"]), held)
                self.assertIn(("adapter", device["adapter"]), held)


if __name__ == "__main__":
    unittest.main()
