"""The tags and history pages in a real headless Chromium, served by the
real orvikdemo-server, with the simulator as the scanner."""

import os
import sys
import tempfile
import unittest
import urllib.parse

import ovdbrowser
from ovdbrowser import Browser, Server, wait_until

TAGS = '[Tags]\n1\\UID=1234\n1\\Action="Ok_LED-Green,0,10"\nsize=1\n'


def ini_lines(server):
    with open(os.path.join(server.config, "ovd.ini"), encoding="utf-8") as ini:
        return ini.read().splitlines()


class Pages(unittest.TestCase):
    """One server and browser for the tests of both pages; each test leaves
    the tags as it found them."""

    @classmethod
    def setUpClass(cls):
        cls.server = Server(TAGS)
        cls.browser = Browser()

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        cls.server.stop()

    def tearDown(self):
        self.assertEqual(self.browser.console_errors(), [])

    def show(self, page):
        self.browser.open(self.server.url + "#" + page)
        wait_until(lambda: self.browser.js("return document.getElementById('page').dataset.page") == page,
                   20, "the page %s" % page)

    def type_into(self, selector, text):
        field = self.browser.driver.find_element("css selector", selector)
        field.clear()
        field.send_keys(text)

    def editor_shows(self, uid, action):
        """Opens a new entry, types it in, and waits for its preview."""
        self.browser.js("document.getElementById('tags-add').click()")
        self.type_into("#tag-uid", uid)
        self.type_into("#tag-action", action)
        wait_until(lambda: self.browser.js(
            "return document.getElementById('tag-ini').textContent.includes(arguments[0])", action.split("_")[0]),
            20, "the preview of %s" % action)

    def test_action_given_on_the_page_answers_the_next_scan(self):
        self.show("tags")
        wait_until(lambda: "1234" in (self.browser.text("#tags-body") or ""), 20, "the entry in effect")
        before = self.server.scan("--barcode", "5678")
        self.assertNotIn("LED-Green", before.stdout)
        lines_before = ini_lines(self.server)

        self.editor_shows("5678", "Go_LED-Green,0,10")
        wait_until(lambda: not self.browser.js("return document.getElementById('tag-save').disabled"), 20,
                   "Save to be enabled")
        preview = self.browser.text("#tag-ini").splitlines()
        self.assertEqual(preview, ['2\\UID=5678', '2\\Action="Go_LED-Green,0,10"'])
        self.assertEqual(self.browser.text("#tag-frame").split()[0], "02")
        self.assertEqual(self.browser.text("#tag-outputs"), "LED-Green permanent 1.0 s")
        self.browser.js("document.getElementById('tag-save').click()")
        wait_until(lambda: "5678" in (self.browser.text("#tags-body") or ""), 20, "the new row")

        after = self.server.scan("--barcode", "5678")
        self.assertEqual(after.returncode, 0, after.stderr)
        self.assertIn("LED-Green permanent 1.0 s", after.stdout.replace("  ", " "))
        lines_after = ini_lines(self.server)
        added = [line for line in lines_after if line not in lines_before]
        removed = [line for line in lines_before if line not in lines_after]
        self.assertEqual(sorted(added), sorted(preview + ["size=2"]))
        self.assertEqual(removed, ["size=1"])

        # Deleted from its row, and back with Undo: the file as it was, then again with the entry.
        self.browser.js("""[...document.querySelectorAll('#tags-body tr')]
            .find(r => r.cells[0].textContent === '5678').querySelector('.tag-delete').click()""")
        wait_until(lambda: "5678" not in self.browser.text("#tags-body"), 20, "the row to go")
        self.assertEqual(ini_lines(self.server), lines_before)
        self.browser.js("document.getElementById('tags-undo').click()")
        wait_until(lambda: "5678" in self.browser.text("#tags-body"), 20, "the row back")
        self.assertEqual(sorted(ini_lines(self.server)), sorted(lines_after))
        self.browser.js("""[...document.querySelectorAll('#tags-body tr')]
            .find(r => r.cells[0].textContent === '5678').querySelector('.tag-delete').click()""")
        wait_until(lambda: ini_lines(self.server) == lines_before, 20, "the file as it was")

    def test_editor_refuses_a_uid_that_never_matches(self):
        self.show("tags")
        wait_until(lambda: self.browser.js("return !!document.getElementById('tags-add')"), 20, "Add")
        self.editor_shows("ABC", "Ok_BUZZ,1,5")
        self.browser.driver.find_element("css selector", "#tag-type option[value='EPC']").click()
        problem = wait_until(lambda: self.browser.js(
            "const p = document.getElementById('tag-uid-problem'); return !p.hidden && p.textContent"), 20,
            "the UID's problem")
        self.assertTrue(problem)
        self.assertTrue(self.browser.js("return document.getElementById('tag-save').disabled"))
        # An action the scanner would read otherwise is refused the same way.
        self.type_into("#tag-uid", "AB")
        self.type_into("#tag-action", "Ok_LED-Pink,0,10")
        wait_until(lambda: self.browser.js("return !document.getElementById('tag-action-problem').hidden"), 20,
                   "the action's problem")
        self.assertTrue(self.browser.js("return document.getElementById('tag-uid-problem').hidden"))
        self.assertTrue(self.browser.js("return document.getElementById('tag-save').disabled"))
        self.browser.js("document.getElementById('tag-cancel').click()")

    def test_search_import_and_read_only(self):
        self.show("tags")
        csv = tempfile.NamedTemporaryFile("w", suffix=".csv", delete=False, encoding="utf-8")
        self.addCleanup(os.unlink, csv.name)
        csv.write('UID,Action\r\n9001,"Door_LOCK,0,50"\r\n1234,Ok\r\n9002,Plain\r\n')
        csv.close()
        self.browser.driver.find_element("css selector", "#tags-file").send_keys(csv.name)
        report = wait_until(lambda: self.browser.text("#tags-report"), 20, "the import's report")
        self.assertIn("2 entries taken", report)
        self.assertIn("duplicate", report)
        self.assertIn("gets no answer", report)
        wait_until(lambda: "9002" in self.browser.text("#tags-body"), 20, "the imported rows")

        self.type_into("#tags-search", "lock permanent")
        rows = lambda: self.browser.js("return [...document.querySelectorAll('#tags-body tr')]"
                                       ".map(r => r.cells[0].textContent)")
        wait_until(lambda: rows() == ["9001"], 20, "only the LOCK entry")

        # A read-only session sees the list and changes nothing.
        self.browser.js("ovd.canChange = () => false; location.hash = '#history';")
        wait_until(lambda: self.browser.js("return document.getElementById('page').dataset.page") == "history",
                   20, "another page")
        self.browser.js("location.hash = '#tags';")
        wait_until(lambda: "9001" in (self.browser.text("#tags-body") or ""), 20, "the list")
        for control in ("#tags-add", "#tags-import", ".tag-edit", ".tag-delete"):
            self.assertFalse(self.browser.js("return !!document.querySelector(arguments[0])", control), control)
        self.assertTrue(self.browser.js("return !!document.getElementById('tags-export')"))

        for uid in ("9001", "9002"):
            self.server_delete(uid)

    def server_delete(self, uid):
        import http.client
        url = urllib.parse.urlsplit(self.server.url)
        connection = http.client.HTTPConnection(url.hostname, url.port, timeout=10)
        connection.request("DELETE", "/api/v1/tags/" + uid)
        self.assertEqual(connection.getresponse().status, 204)
        connection.close()

    def test_history_filters_and_pages(self):
        done = self.server.scan("--count", "12", "--barcode", "4444", "--scanner-id", "HX1", "--json", timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.server.scan("--barcode", "4445", "--scanner-id", "HX2").returncode, 0)
        self.show("history")
        self.browser.driver.find_element("css selector", "#history-size option[value='10']").click()
        self.type_into("#history-scanner", "HX1")
        range_text = lambda: self.browser.text("#history-range")
        rows = lambda: self.browser.js("return document.getElementById('history-body').rows.length")
        # The history is written a moment after the answers.
        for _ in range(50):
            self.browser.js("document.getElementById('history-search').click()")
            try:
                wait_until(lambda: range_text() == "1\u201310 of 12", 1, "the first page of HX1")
                break
            except AssertionError:
                continue
        self.assertEqual(range_text(), "1\u201310 of 12")
        self.assertEqual(rows(), 10)
        self.browser.js("document.getElementById('history-older').click()")
        wait_until(lambda: range_text() == "11\u201312 of 12", 20, "the second page")
        self.assertEqual(rows(), 2)
        self.assertTrue(self.browser.js("return document.getElementById('history-older').disabled"))
        cells = self.browser.js("return [...document.querySelector('#history-body tr').cells].map(c => c.textContent)")
        self.assertEqual(cells[1:4], ["HX1", "Barcode", "4444"])

        # Another filter starts at the first page again; the downloads take it.
        self.type_into("#history-uid", "4445")
        self.type_into("#history-scanner", "")
        self.browser.js("document.getElementById('history-search').click()")
        wait_until(lambda: range_text() == "1\u20131 of 1", 20, "the one event of HX2")
        csv = urllib.parse.urlsplit(self.browser.js("return document.getElementById('history-csv').href"))
        self.assertEqual(csv.path, "/api/v1/history.csv")
        self.assertEqual(urllib.parse.parse_qs(csv.query), {"uid": ["4445"]})
        self.browser.driver.find_element("css selector", "#history-result option[value='timeout']").click()
        wait_until(lambda: range_text() == "0 of 0", 20, "no timeout")
        self.assertFalse(self.browser.js("return document.getElementById('history-empty').hidden"))


class HistoryOff(unittest.TestCase):
    def test_one_clear_line(self):
        with Server("[History]\nEnabled=false\n") as server, Browser() as browser:
            browser.open(server.url + "#history")
            line = wait_until(lambda: browser.js(
                "const p = document.getElementById('history-off'); return p && !p.hidden && p.textContent"),
                20, "the line")
            self.assertIn("Enabled=false", line)
            self.assertFalse(browser.js("return !!document.querySelector('#history-table') "
                                        "&& document.querySelector('#history-table').offsetParent !== null"))
            self.assertEqual(browser.console_errors(), [])


if __name__ == "__main__":
    ovdbrowser.skip_without_browser()
    unittest.main(verbosity=2)
