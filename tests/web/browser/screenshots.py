"""Takes the screenshots of the web pages for docs/web.md: the real server
and simulator, a headless Chromium. Run from a build:

    OVD_SERVER_PROGRAM=build/normal/service/orvikdemo-server \\
    OVD_SCANNER_PROGRAM=build/normal/tools/scanner/orvikdemo-scanner \\
    /usr/bin/python3 tests/web/browser/screenshots.py docs"""

import os
import sys
import time

import ovdbrowser
from ovdbrowser import Browser, Server, wait_until

TAGS = ('[Tags]\n1\\UID=123456\n1\\Action="Ok_LED-Green,0,10"\n'
        '2\\UID=E28011606000020A1B2C3D4E\n2\\Action="Deny_LED-Red,1,10_BUZZ,1,5"\nsize=2\n')


def main(folder):
    ovdbrowser.skip_without_browser()
    with Server(TAGS) as server:
        server.scan("--barcode", "123456", "--scanner-id", "Gate-01", "--buttons", "trigger")
        server.scan("--epc", "E28011606000020A1B2C3D4E", "--scanner-id", "Dock-2")
        server.scan("--raw-frame", "02 00 03 FF 00 00")
        server.scan("--barcode", "987654", "--scanner-id", "Gate-01")
        shots = [("events", 1100, 640, False), ("scanners", 1100, 360, False), ("status", 1100, 640, False),
                 ("plot", 1100, 560, False), ("events", 420, 640, True), ("tags", 1100, 700, False),
                 ("history", 1100, 560, False)]
        for page, width, height, dark in shots:
            with Browser(width, height, dark=dark) as browser:
                browser.open(server.url + "#" + page)
                wait_until(lambda: browser.js("return document.getElementById('page').textContent.length > 10"),
                           20, page)
                if page == "events":
                    wait_until(lambda: browser.js("return document.getElementById('events-body').rows.length >= 4"),
                               20, "the rows")
                    browser.js("document.querySelectorAll('#events-body tr')[1].click()")
                if page == "tags":
                    browser.js("document.getElementById('tags-add').click()")
                    browser.driver.find_element("css selector", "#tag-uid").send_keys("e2 80 11 aa")
                    browser.driver.find_element("css selector", "#tag-action").send_keys("Door_LOCK,0,50_BUZZ,1,5")
                    wait_until(lambda: "Door" in (browser.text("#tag-ini") or ""), 20, "the preview")
                if page == "history":
                    wait_until(lambda: browser.js("return document.getElementById('history-body').rows.length >= 4"),
                               20, "the history")
                time.sleep(0.5)
                name = "web-%s%s.png" % (page, "-narrow-dark" if dark else "")
                browser.driver.save_screenshot(os.path.join(folder, name))
                print(name)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "docs")
