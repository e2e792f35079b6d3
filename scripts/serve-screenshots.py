#!/usr/bin/python3
"""Takes the pictures of quillan serve (docs/serve.md, the README's tour)
from a real run: a watcher (sensor "berlin-office") in a network namespace on
the frames of scripts/fleet-frames.txt, two devices then falling silent
(gone), one taking another's address (a conflict), one flipping between two
(flapping); the overview and a device in Debian's chromium, and the overview
at a phone's width. Needs root and a build:
  scripts/serve-screenshots.py --quillan build/native/cli/quillan --source . --work build
"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../tests/serve"))
import serve_fixture  # noqa: E402
from selenium import webdriver  # noqa: E402
from selenium.webdriver.chrome.service import Service  # noqa: E402

QUIET = 20  # seconds: --quiet-after


def main():
    args = serve_fixture.arguments()
    docs = os.path.join(args.source, "docs")
    with serve_fixture.Fleet(args, "s", "--quiet-after", "%ds" % QUIET, sensor="berlin-office",
                             frames="scripts/fleet-frames.txt", devices=14) as fleet:
        time.sleep(QUIET / 2)
        with open(os.path.join(args.source, "scripts/fleet-frames.txt")) as f:
            staying = [line.strip() for line in f
                       if line.strip() and not line.startswith("#")
                       and "02:5C:B1:65:00:01" not in line and "02:5C:B1:04:00:7F" not in line]
        fleet.play(*staying)
        for _ in range(2):
            if fleet.events.wait_for("\tgone\t", 2 * QUIET) is None:
                raise RuntimeError("no device went gone")
        fleet.play(*staying)
        fleet.play("arp,02:5C:B1:20:05:01,10.20.0.11,10.20.0.1",
                   "arp,02:5C:B1:61:00:08,10.20.0.162,10.20.0.1",
                   "arp,02:5C:B1:61:00:08,10.20.0.62,10.20.0.1",
                   "arp,02:5C:B1:61:00:08,10.20.0.162,10.20.0.1",
                   "arp,02:5C:B1:61:00:08,10.20.0.62,10.20.0.1")
        for kind in ("ip-conflict", "flapping"):
            if fleet.events.wait_for("\t%s\t" % kind, 10) is None:
                raise RuntimeError("no %s" % kind)
        time.sleep(6)  # the counts are shared for 5 s
        with serve_fixture.Server(args, fleet.db) as server:
            options = webdriver.ChromeOptions()
            options.binary_location = "/usr/bin/chromium"
            for flag in ("--headless=new", "--no-sandbox", "--disable-gpu",
                         "--window-size=1280,900", "--hide-scrollbars",
                         "--user-data-dir=" + os.path.join(args.scratch, "profile")):
                options.add_argument(flag)
            browser = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
            try:
                def picture(path, name, width):
                    browser.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                        "width": width, "height": 900, "deviceScaleFactor": 1,
                        "mobile": width < 600})
                    browser.get(server.url.rstrip("/") + path)
                    height = browser.execute_script(
                        "return document.documentElement.scrollHeight;")
                    browser.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                        "width": width, "height": min(height, 2400), "deviceScaleFactor": 1,
                        "mobile": width < 600})
                    browser.save_screenshot(os.path.join(docs, name))
                picture("/", "serve-overview.png", 1280)
                picture("/device/02:5C:B1:20:05:01", "serve-device.png", 1280)
                picture("/", "serve-phone.png", 375)
            finally:
                browser.quit()


if __name__ == "__main__":
    main()
