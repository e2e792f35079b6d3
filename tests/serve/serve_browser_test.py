"""quillan serve in a real browser: Debian's chromium, headless, driven by
Debian's python3-selenium through chromedriver. The overview of a watcher's
inventory made from frames in namespaces; search and a filter; a device
page with its timeline; a sensor named like markup shown as text with no
script run; an event from the running watcher in an open events page within
1 s, and after the watcher restarts; the problems first on the overview and
the overview following the stream; states told apart by more than colour;
every page within a phone's width in light and dark; no console error and
no Content-Security-Policy violation."""
import os
import re
import time
import unittest
import urllib.error
import urllib.request

from selenium import webdriver
from selenium.common.exceptions import NoAlertPresentException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

import serve_fixture

ARGS = serve_fixture.arguments()
FLEET = SERVER = BROWSER = None


def setUpModule():
    global FLEET, SERVER, BROWSER
    try:
        FLEET = serve_fixture.Fleet(ARGS, "b").__enter__()
        SERVER = serve_fixture.Server(ARGS, FLEET.db).__enter__()
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for flag in ("--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1280,1000",
                     "--user-data-dir=" + os.path.join(ARGS.scratch, "chromium-profile")):
            options.add_argument(flag)
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        BROWSER = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    except BaseException:
        tearDownModule()
        raise


def tearDownModule():
    if BROWSER:
        BROWSER.quit()
    if SERVER:
        SERVER.__exit__()
    if FLEET:
        FLEET.stop()


def open_page(path):
    BROWSER.get(SERVER.url.rstrip("/") + path)


def texts(selector):
    return [e.text for e in BROWSER.find_elements(By.CSS_SELECTOR, selector)]


class Pages(unittest.TestCase):
    def tearDown(self):
        # Whatever the page did: no alert opened, no console error, and no
        # Content-Security-Policy violation (Chrome logs those as errors).
        with self.assertRaises(NoAlertPresentException):
            BROWSER.switch_to.alert.text
        problems = [entry["message"] for entry in BROWSER.get_log("browser")
                    if entry["level"] in ("SEVERE", "WARNING")
                    or "Content Security Policy" in entry["message"]]
        self.assertEqual([], problems)

    def test_1_overview_shows_the_fleet_and_markup_as_text(self):
        open_page("/")
        self.assertIn("7 devices known to 1 sensor.", BROWSER.find_element(By.TAG_NAME, "main").text)
        self.assertEqual([serve_fixture.HOSTILE_SENSOR], texts("#sensors tbody td:first-child"))
        self.assertEqual([], BROWSER.find_elements(By.CSS_SELECTOR, "main img"))
        BROWSER.save_screenshot(os.path.join(ARGS.work, "serve-overview.png"))

    def test_2_search_and_a_filter(self):
        open_page("/devices")
        self.assertEqual(7, len(texts("#devices tbody tr")))
        # A wide window shows each device's VLAN (none here: untagged).
        vlans = BROWSER.find_elements(By.CSS_SELECTOR, "#devices tbody td.minor")
        self.assertEqual(["-"] * 7, [v.text for v in vlans])
        self.assertTrue(all(v.is_displayed() for v in vlans))
        box = BROWSER.find_element(By.NAME, "q")
        box.send_keys("rg1")
        box.submit()
        WebDriverWait(BROWSER, 5).until(lambda b: "q=rg1" in b.current_url)
        self.assertEqual(["RG150-HQ", "RG170P"], sorted(texts("#devices tbody td:nth-child(2)")))
        open_page("/devices")
        Select(BROWSER.find_element(By.NAME, "model")).select_by_visible_text("RG73")
        BROWSER.find_element(By.CSS_SELECTOR, "form.filters button").click()
        WebDriverWait(BROWSER, 5).until(lambda b: "model=RG73" in b.current_url)
        self.assertEqual(["02:5C:B1:20:05:00"], texts("#devices tbody td:first-child"))

    def test_3_a_device_page_with_its_timeline(self):
        open_page("/devices?model=RG73")
        BROWSER.find_element(By.LINK_TEXT, "02:5C:B1:20:05:00").click()
        WebDriverWait(BROWSER, 5).until(lambda b: "/device/" in b.current_url)
        bars = BROWSER.find_elements(By.CSS_SELECTOR, "svg.timeline rect.on")
        self.assertEqual(1, len(bars))
        self.assertGreater(bars[0].size["width"], 0)
        self.assertIn(serve_fixture.HOSTILE_SENSOR, BROWSER.find_element(By.CSS_SELECTOR,
                                                                         "svg.timeline").text)
        BROWSER.save_screenshot(os.path.join(ARGS.work, "serve-device.png"))

    def test_4_an_event_appears_in_an_open_events_page_within_a_second(self):
        open_page("/events")
        WebDriverWait(BROWSER, 5).until(
            lambda b: b.find_element(By.ID, "live-status").text == "live")
        FLEET.play("arp,02:5C:B1:44:02:00,192.168.1.121,192.168.1.1")
        # The watcher prints an event once its commit is done.
        line = FLEET.events.wait_for("\tip-changed\t02:5C:B1:44:02:00\t", 5)
        committed = time.monotonic()
        self.assertIsNotNone(line)
        WebDriverWait(BROWSER, 2, poll_frequency=0.02).until(
            lambda b: b.find_element(By.ID, "live-events").get_attribute("data-received") == "1")
        shown_after = time.monotonic() - committed
        self.assertLess(shown_after, 1.0)
        row = texts("#live-events tbody tr:first-child td")
        self.assertEqual(["ip-changed", "02:5C:B1:44:02:00"], row[1:3])
        # The sensor, then the VLAN (none: untagged).
        self.assertEqual([serve_fixture.HOSTILE_SENSOR, "-"], row[-2:])
        print("event shown %.0f ms after the watcher printed it" % (shown_after * 1000))

    def test_5_an_open_events_page_goes_on_after_the_watcher_restarts(self):
        open_page("/events")
        WebDriverWait(BROWSER, 5).until(
            lambda b: b.find_element(By.ID, "live-status").text == "live")
        FLEET.restart_watcher()
        FLEET.play("arp,02:5C:B1:44:03:00,192.168.1.122,192.168.1.1")
        self.assertIsNotNone(FLEET.events.wait_for("\tnew\t02:5C:B1:44:03:00\t", 5))
        WebDriverWait(BROWSER, 5, poll_frequency=0.05).until(
            lambda b: "02:5C:B1:44:03:00" in b.find_element(By.ID, "live-events").text)

    def test_6_the_overview_follows_the_stream_without_a_reload(self):
        open_page("/")
        WebDriverWait(BROWSER, 5).until(
            lambda b: b.find_element(By.TAG_NAME, "main").get_attribute("data-live") == "open")
        BROWSER.execute_script("window.notReloaded = true;")
        # The problems first: each kind with its count and its list.
        kinds = ["gone", "conflict", "flapping", "unwatched", "sensors"]
        panel = BROWSER.find_element(By.CSS_SELECTOR, "main > :nth-child(2)")
        self.assertEqual("problems", panel.get_attribute("id"))
        self.assertEqual(kinds, [li.get_attribute("data-kind")
                                 for li in panel.find_elements(By.TAG_NAME, "li")])
        self.assertEqual("0", problem_count("conflict"))
        self.assertTrue(problem_link("conflict").endswith("/devices?state=conflict"))
        # The RG73 claims its address (the watcher's restart forgot who
        # claimed what), then another MAC claims it too.
        FLEET.play("arp,02:5C:B1:20:05:00,192.168.1.20,192.168.1.1",
                   "arp,02:5C:B1:44:04:00,192.168.1.20,192.168.1.1")
        self.assertIsNotNone(FLEET.events.wait_for("\tip-conflict\t", 5))
        WebDriverWait(BROWSER, 3, poll_frequency=0.05).until(
            lambda b: "ip-conflict" in b.find_element(By.ID, "latest-events").text)
        first_row = "#latest-events tbody tr:first-child"
        self.assertRegex(BROWSER.find_element(By.CSS_SELECTOR, first_row).text,
                         r"ip-conflict with 02:5C:B1:20:05:00")
        # The counts the server shares for 5 s follow.
        WebDriverWait(BROWSER, 15, poll_frequency=0.2).until(
            lambda b: problem_count("conflict") == "2")
        self.assertEqual("some", BROWSER.execute_script(
            "return document.querySelector('#problems li[data-kind=conflict]').className;"))
        news = BROWSER.find_element(By.ID, "live-news")
        self.assertEqual("polite", news.get_attribute("aria-live"))
        self.assertIn("ip-conflict: 02:5C:B1:", news.get_attribute("textContent"))
        self.assertTrue(BROWSER.execute_script("return window.notReloaded === true;"))
        # Times read as how long ago, the exact time on hover and on focus
        # (looked at in one go: the part may be taken anew meanwhile).
        shown, exact, title, focused = BROWSER.execute_script(
            "const t = document.querySelector(arguments[0] + ' time');"
            "t.focus();"
            "return [t.textContent, t.getAttribute('datetime'), t.title,"
            " getComputedStyle(t, '::after').content];", first_row)
        self.assertRegex(shown, r"^\d+ (s|min) ago$")
        self.assertRegex(exact, r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$")
        self.assertEqual(exact, title)
        self.assertIn(exact, focused)

    def test_7_states_differ_in_colour_and_in_mark(self):
        # A device that flips between two addresses flaps.
        FLEET.play("arp,02:5C:B1:61:00:07,192.168.1.126,192.168.1.1",
                   "arp,02:5C:B1:61:00:07,192.168.1.26,192.168.1.1",
                   "arp,02:5C:B1:61:00:07,192.168.1.126,192.168.1.1",
                   "arp,02:5C:B1:61:00:07,192.168.1.26,192.168.1.1")
        self.assertIsNotNone(FLEET.events.wait_for("\tflapping\t", 5))
        # A first devices page is shared for 5 s: a new one shows the states.
        def shown_states(browser):
            open_page("/devices")
            return {"online", "conflict", "flapping"} <= set(texts("#devices .badge"))
        WebDriverWait(BROWSER, 8, poll_frequency=1).until(shown_states)
        looks = {}
        for badge in BROWSER.find_elements(By.CSS_SELECTOR, "#devices .badge"):
            looks[badge.text] = BROWSER.execute_script(
                "const s = getComputedStyle(arguments[0]);"
                "return [s.color, s.borderTopStyle + ' ' + s.borderTopWidth + ' ' + "
                "s.borderTopLeftRadius, getComputedStyle(arguments[0], '::before').content];",
                badge)
        # Should it fail: what the browser shows beside what the server says.
        self.assertEqual({"online", "conflict", "flapping"}, set(looks),
                         (BROWSER.find_element(By.ID, "devices").text,
                          re.findall(r'data-state="(\w+)"', page_text("/devices"))))
        for a in looks:
            for b in looks:
                if a < b:
                    # Never colour alone: the colour differs, and so do the
                    # border and the mark.
                    self.assertNotEqual(looks[a][0], looks[b][0], (a, b, looks))
                    self.assertNotEqual(looks[a][1], looks[b][1], (a, b, looks))
                    self.assertNotEqual(looks[a][2], looks[b][2], (a, b, looks))
        # A conflict on the events page names the other MAC.
        open_page("/events?kind=ip-conflict")
        self.assertRegex(BROWSER.find_element(By.CSS_SELECTOR, "#live-events tbody tr").text,
                         r"ip-conflict with 02:5C:B1:20:05:00")

    def test_8_every_page_fits_a_phone_in_light_and_dark(self):
        BROWSER.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                {"width": 375, "height": 800, "deviceScaleFactor": 1,
                                 "mobile": True})
        try:
            for scheme in ("light", "dark"):
                BROWSER.execute_cdp_cmd("Emulation.setEmulatedMedia", {
                    "features": [{"name": "prefers-color-scheme", "value": scheme}]})
                for path in ("/", "/devices", "/devices?state=conflict", "/events",
                             "/conflicts", "/device/02:5C:B1:20:05:00"):
                    open_page(path)
                    widths = BROWSER.execute_script(
                        "return [window.innerWidth, document.documentElement.scrollWidth,"
                        " document.body.scrollWidth];")
                    self.assertEqual(375, widths[0], path)
                    self.assertLessEqual(max(widths[1:]), 375, (scheme, path, widths))
                    # Every state badge is on screen, not cut off at the right.
                    for badge in BROWSER.find_elements(By.CSS_SELECTOR, "main .badge"):
                        right = BROWSER.execute_script(
                            "return arguments[0].getBoundingClientRect().right;", badge)
                        self.assertLessEqual(right, 375, (scheme, path, badge.text))
                    # The VLAN column folds away; a wide window shows it.
                    for minor in BROWSER.find_elements(By.CSS_SELECTOR, "main .minor"):
                        self.assertFalse(minor.is_displayed(), (scheme, path))
                open_page("/")
                text = BROWSER.execute_script(
                    "const c = getComputedStyle(document.body).color.match(/\\d+/g);"
                    "return (Number(c[0]) + Number(c[1]) + Number(c[2])) / 3;")
                if scheme == "dark":
                    self.assertGreater(text, 160)
                else:
                    self.assertLess(text, 96)
                if scheme == "light":
                    BROWSER.save_screenshot(os.path.join(ARGS.work, "serve-overview-phone.png"))
        finally:
            BROWSER.execute_cdp_cmd("Emulation.setEmulatedMedia", {"features": []})
            BROWSER.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})


# Looked up and read in one go: the panel may be taken anew in between.
def problem_count(kind):
    return BROWSER.execute_script(
        "return document.querySelector(arguments[0]).textContent;",
        '#problems li[data-kind="%s"] .n' % kind)


def problem_link(kind):
    return BROWSER.execute_script(
        "return document.querySelector(arguments[0]).href;",
        '#problems li[data-kind="%s"] a' % kind)


def page_text(path):
    with urllib.request.urlopen(SERVER.url.rstrip("/") + path, timeout=10) as answer:
        return answer.read().decode()


if __name__ == "__main__":
    unittest.main(verbosity=2)
