"""The web pages in a real headless Chromium, served by the real
orvikdemo-server, with the simulator as the scanner."""

import hashlib
import http.client
import secrets
import sys
import time
import unittest
import urllib.parse
import urllib.request

import ovdbrowser
from ovdbrowser import Browser, Server, wait_until


def fetch(url, headers=None):
    request = urllib.request.Request(url, headers=headers or {})
    try:
        with urllib.request.urlopen(request, timeout=10) as answer:
            return answer.status, answer.headers, answer.read()
    except urllib.error.HTTPError as error:
        return error.code, error.headers, error.read()


class Pages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = Server()
        cls.browser = Browser()

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        cls.server.stop()

    def show(self, page):
        self.browser.open(self.server.url + "#" + page)
        wait_until(lambda: self.browser.js("return document.getElementById('page').dataset.page") == page,
                   20, "the page %s" % page)

    def test_shell_loads_with_a_strict_policy(self):
        status, headers, body = fetch(self.server.url)
        self.assertEqual(status, 200)
        self.assertEqual(headers["Content-Type"], "text/html; charset=utf-8")
        policy = headers["Content-Security-Policy"]
        self.assertIn("default-src 'self'", policy)
        self.assertIn("frame-ancestors 'none'", policy)
        self.assertNotIn("unsafe-inline", policy)
        self.assertEqual(headers["X-Content-Type-Options"], "nosniff")
        self.assertEqual(headers["X-Frame-Options"], "DENY")
        self.assertNotIn(b"<script>", body, "no inline script")

        self.browser.open(self.server.url)
        wait_until(lambda: self.browser.js("return !!window.ovd && ovd.session !== null"), 20, "the session")
        self.assertEqual(self.browser.js("return ovd.session.role"), "full")
        self.assertEqual(self.browser.console_errors(), [])

    def test_event_shows_within_a_second(self):
        self.show("events")
        uid = "7%06d" % secrets.randbelow(10 ** 6)
        # The page notes when the row came, so that polling adds no delay.
        self.browser.js("""
            window.rowSeen = null;
            new MutationObserver(() => {
              if (window.rowSeen === null && document.getElementById('events-body').textContent.includes(arguments[0]))
                window.rowSeen = Date.now();
            }).observe(document.getElementById('events-body'), {childList: true, subtree: true});""", uid)
        done = self.server.scan("--barcode", uid, "--scanner-id", "Gate-7", "--buttons", "trigger")
        answered = time.time() * 1000
        self.assertEqual(done.returncode, 0, done.stderr)
        seen = wait_until(lambda: self.browser.js("return window.rowSeen"), 20, "the event's row")
        delay = seen - answered
        print("row shown %.0f ms after the answer" % delay)
        self.assertLess(delay, 1000)

        cells = self.browser.js("return [...document.querySelector('#events-body tr').cells].map(c => c.textContent)")
        self.assertEqual(cells[1:6], ["Gate-7", "Barcode", uid, "Trigger", "Unkown Tag"])
        self.assertEqual(cells[7], done.stdout.splitlines()[0].replace("  ", " "))
        self.assertEqual(cells[8], "Answered")
        self.browser.js("document.querySelector('#events-body tr').click()")
        details = self.browser.text("#events-details")
        self.assertIn("02 00 ", details)
        self.assertIn(uid, details)

    def test_failed_exchange_is_marked(self):
        self.show("events")
        self.assertNotEqual(self.server.scan("--raw-frame", "02 00 03 FF 00 00").returncode, 0)
        row = wait_until(lambda: self.browser.js(
            "return [...document.querySelectorAll('#events-body tr.failed')].map(r => r.title)[0]"),
            20, "a failed row")
        self.assertTrue(row.startswith("Bad frame"), row)
        self.browser.js("document.querySelector('#events-body tr.failed').click()")
        self.assertIn("Bad frame", self.browser.text("#events-details"))

    def test_paused_while_scrolled_away(self):
        browser = Browser(width=900, height=500)
        self.addCleanup(browser.quit)
        browser.open(self.server.url + "#events")
        done = self.server.scan("--count", "40", "--concurrency", "8", "--barcode", "1", "--json", timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)
        count = lambda: browser.js("return document.getElementById('events-body').rows.length")
        wait_until(lambda: count() >= 40, 20, "40 rows")
        before = count()
        browser.js("const s = document.querySelector('#events-table').parentElement; s.scrollTop = s.scrollHeight;")
        self.server.scan("--barcode", "2")
        self.server.scan("--barcode", "3")
        wait_until(lambda: browser.text("#events-newer") == "2 new", 20, "the 2 new button")
        self.assertEqual(count(), before, "rows stay still while the user reads")
        browser.js("document.getElementById('events-newer').click()")
        wait_until(lambda: count() == before + 2, 20, "the new rows")
        self.assertEqual(browser.js("return document.querySelector('#events-body tr').cells[3].textContent"), "3")
        self.assertTrue(browser.js("return document.getElementById('events-newer').hidden"))

    def test_scanners_page_lists_the_simulator(self):
        self.assertEqual(self.server.scan("--barcode", "42", "--scanner-id", "Dock-3").returncode, 0)
        self.show("scanners")
        wait_until(lambda: "Dock-3" in (self.browser.text("#scanners-body") or ""), 20, "Dock-3 in the list")
        # Another event refreshes the open page.
        self.assertEqual(self.server.scan("--barcode", "43", "--scanner-id", "Dock-4").returncode, 0)
        wait_until(lambda: "Dock-4" in (self.browser.text("#scanners-body") or ""), 20, "Dock-4 in the list")

    def test_every_page_without_console_errors(self):
        self.server.scan("--barcode", "5")
        self.browser.open(self.server.url)
        pages = wait_until(lambda: self.browser.js("return [...document.querySelectorAll('#nav a')]"
                                                    ".map(a => a.getAttribute('href').slice(1))"), 20, "the navigation")
        self.assertTrue({"events", "scanners", "status", "plot"} <= set(pages), pages)
        activity, _, _ = fetch(self.server.url + "api/v1/activity")
        errors = self.browser.console_errors()
        for page in pages:
            self.browser.js("location.hash = arguments[0]", page)
            wait_until(lambda: self.browser.js("return document.getElementById('page').dataset.page") == page,
                       20, "the page %s" % page)
            wait_until(lambda: self.browser.js("return document.getElementById('page').textContent.length > 20"),
                       20, "the page %s filled" % page)
            time.sleep(0.5)  # the page's first requests
            errors += self.browser.console_errors()
        if activity == 404:
            # Until the server has the activity route, the plot's request for it
            # is the browser's own 404 line (the page itself says "no data yet").
            errors = [e for e in errors if not (e["source"] == "network" and "/api/v1/activity " in e["message"])]
            self.assertIn("No data yet", self.browser.text("#plot") or "")
        self.assertEqual(errors, [])

    def test_plot_draws_an_hour(self):
        # A fixture in the shape of /api/v1/activity: one busy minute, one
        # minute without answers, the rest quiet.
        self.show("events")
        self.browser.js("""
            const start = Date.now() - 60 * 60000;
            const minutes = [...Array(60).keys()].map((i) => ({
              start: new Date(start + i * 60000).toISOString(), events: 0, failed: 0, latency_ms: null}));
            minutes[58] = Object.assign(minutes[58], {events: 30, failed: 4,
                                        latency_ms: {median: 502, p99: 540, max: 560}});
            minutes[59] = Object.assign(minutes[59], {events: 3, failed: 3});
            const real = window.fetch;
            window.fetch = (path, init) => path === '/api/v1/activity'
              ? Promise.resolve(new Response(JSON.stringify({minutes}),
                                             {headers: {'Content-Type': 'application/json'}}))
              : real(path, init);
            location.hash = 'plot';""")
        wait_until(lambda: self.browser.js("return document.querySelectorAll('#plot svg').length") == 2,
                   20, "the two charts")
        self.assertEqual(self.browser.js("return document.querySelectorAll('#plot .bar-events').length"), 2)
        self.assertEqual(self.browser.js("return document.querySelectorAll('#plot .bar-failed').length"), 2)
        self.assertIn("33 in the last hour", self.browser.text("#plot"))
        median = self.browser.js("return document.querySelector('#plot .line-median').getAttribute('d')")
        self.assertEqual(median.count("M"), 1, median)
        self.assertEqual(self.browser.console_errors(), [])

    def test_paths_stay_in_the_folder(self):
        address = urllib.parse.urlsplit(self.server.url)
        _, _, app = fetch(self.server.url + "app.js")
        for path, expected in (("/%2e%2e/ovd.ini", 404), ("/..%2f..%2fovd.ini", 404), ("/%2E%2E/app.js", 404),
                               ("/../app.js", 404), ("/app.js?../../ovd.ini", 200),
                               # The library's C string ends at the NUL: still the file named before it.
                               ("/app.js%00/../../ovd.ini", 200)):
            connection = http.client.HTTPConnection(address.hostname, address.port, timeout=10)
            connection.putrequest("GET", path, skip_host=True)
            connection.putheader("Host", address.netloc)
            connection.endheaders()
            answer = connection.getresponse()
            body = answer.read()
            connection.close()
            self.assertEqual(answer.status, expected, path)
            if expected == 200:
                self.assertEqual(body, app, path)


class SignIn(unittest.TestCase):
    PASSWORD = "correct horse"

    @classmethod
    def setUpClass(cls):
        cls.token = secrets.token_hex(16)
        digest = hashlib.sha256(cls.token.encode()).hexdigest()
        cls.server = Server("[Web]\n%s\nReadOnlyTokens=%s\n" % (ovdbrowser.hash_password(cls.PASSWORD), digest))

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def setUp(self):
        self.browser = Browser()
        self.addCleanup(self.browser.quit)

    def sign_in(self, password):
        driver = self.browser.driver
        field = driver.find_element("id", "signin-password")
        field.clear()
        field.send_keys(password)
        driver.find_element("css selector", "#signin-form button").click()

    def test_wrong_then_right_password(self):
        self.browser.open(self.server.url)
        visible = lambda: self.browser.js("return !document.getElementById('signin').hidden")
        wait_until(visible, 20, "the sign-in form")
        self.sign_in("wrong")
        wait_until(lambda: self.browser.text("#signin-error"), 20, "the error")
        self.assertEqual(self.browser.text("#signin-error"), "Wrong password.")
        self.sign_in(self.PASSWORD)
        wait_until(lambda: self.browser.js("return document.getElementById('page').dataset.page") == "events",
                   20, "the events page")
        self.assertFalse(visible())
        self.assertTrue(self.browser.js("return ovd.canChange()"))
        # The stream is served to the session too.
        self.assertEqual(self.server.scan("--barcode", "99").returncode, 0)
        wait_until(lambda: "99" in (self.browser.text("#events-body") or ""), 20, "the event")
        self.browser.driver.find_element("id", "signout").click()
        wait_until(visible, 20, "the sign-in form again")
        status, _, _ = fetch(self.server.url + "api/v1/status")
        self.assertEqual(status, 401)
        # The wrong password's 401 is the browser's own line; nothing else.
        errors = [e for e in self.browser.console_errors() if "/api/v1/" not in e["message"]]
        self.assertEqual(errors, [])

    def test_read_only_token(self):
        self.browser.driver.execute_cdp_cmd("Network.enable", {})
        self.browser.driver.execute_cdp_cmd("Network.setExtraHTTPHeaders",
                                            {"headers": {"Authorization": "Bearer " + self.token}})
        self.browser.open(self.server.url + "#status")
        wait_until(lambda: self.browser.js("return ovd.session && ovd.session.role"), 20, "the session")
        self.assertFalse(self.browser.js("return ovd.canChange()"))
        self.assertEqual(self.browser.text("#user .badge"), "read-only")
        self.assertIsNone(self.browser.text("#signout"))
        wait_until(lambda: self.browser.text("#status-events"), 20, "the status")


if __name__ == "__main__":
    ovdbrowser.skip_without_browser()
    unittest.main(argv=sys.argv[:1], verbosity=2)
