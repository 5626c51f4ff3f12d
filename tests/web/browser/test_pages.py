"""The web pages in a real headless Chromium, served by the real
orvikdemo-server, with the simulator as the scanner."""

import sys
import unittest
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


if __name__ == "__main__":
    ovdbrowser.skip_without_browser()
    unittest.main(argv=sys.argv[:1], verbosity=2)
