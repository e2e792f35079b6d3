"""quillan serve in a real browser: Debian's chromium, headless, driven by
Debian's python3-selenium through chromedriver. The overview of a watcher's
inventory made from frames in namespaces; search and a filter; a device
page with its timeline; a sensor named like markup shown as text with no
script run; an event from the running watcher in an open events page within
1 s, and after the watcher restarts; no console error and no
Content-Security-Policy violation."""
import os
import time
import unittest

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
        self.assertIn("7 devices known to 1 sensors.", BROWSER.find_element(By.TAG_NAME, "main").text)
        self.assertEqual([serve_fixture.HOSTILE_SENSOR], texts("#sensors tbody td:first-child"))
        self.assertEqual([], BROWSER.find_elements(By.CSS_SELECTOR, "main img"))
        BROWSER.save_screenshot(os.path.join(ARGS.work, "serve-overview.png"))

    def test_2_search_and_a_filter(self):
        open_page("/devices")
        self.assertEqual(7, len(texts("#devices tbody tr")))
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
        self.assertEqual(serve_fixture.HOSTILE_SENSOR, row[-1])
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


if __name__ == "__main__":
    unittest.main(verbosity=2)
