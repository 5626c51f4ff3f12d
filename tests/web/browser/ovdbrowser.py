"""What the browser tests of the web pages share: the real orvikdemo-server
with a configuration folder of its own (scanner port 0, web port 0), the
simulator as a scanner, a headless Chromium through chromedriver, waiting on
conditions, and the browser's console errors.

Programs and folders come from the environment that CTest sets:
OVD_SERVER_PROGRAM, OVD_SCANNER_PROGRAM; CHROMIUM and CHROMEDRIVER may name
the browser and its driver."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

SKIP = 77  # CTest's SKIP_RETURN_CODE for these tests

CHROMIUM = os.environ.get("CHROMIUM", "/usr/bin/chromium")
CHROMEDRIVER = os.environ.get("CHROMEDRIVER", "/usr/bin/chromedriver")


def skip_without_browser():
    """Exits with SKIP, saying why, when Chromium, its driver or Selenium is missing."""
    missing = [path for path in (CHROMIUM, CHROMEDRIVER) if not os.access(path, os.X_OK)]
    try:
        import selenium  # noqa: F401
    except ImportError:
        missing.append("python3-selenium")
    if missing:
        print("SKIP: no browser to test with (missing: %s; scripts/install-deps.sh installs chromium, "
              "chromium-driver and python3-selenium)" % ", ".join(missing))
        sys.exit(SKIP)


def wait_until(condition, limit=20.0, what="the condition"):
    """Polls `condition` until it returns something true; its value, or AssertionError after `limit` s."""
    end = time.monotonic() + limit
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError("timed out after %.0f s waiting for %s" % (limit, what))
        time.sleep(0.02)


class Server:
    """The built orvikdemo-server on loopback, scanner and web port 0, with
    a temporary HOME and --config-dir. `ini` is the text of ovd.ini."""

    def __init__(self, ini="", arguments=()):
        self.folder = tempfile.mkdtemp(prefix="ovd-browser-")
        self.config = os.path.join(self.folder, "config")
        os.mkdir(self.config)
        if ini:
            with open(os.path.join(self.config, "ovd.ini"), "w", encoding="utf-8") as out:
                out.write(ini)
        environment = dict(os.environ, HOME=self.folder)
        self.process = subprocess.Popen(
            [os.environ["OVD_SERVER_PROGRAM"], "--config-dir", self.config, "--address", "127.0.0.1",
             "--port", "0", "--web-port", "0", *arguments],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=environment, text=True)
        self.lines = []
        self.scanner_port = None
        self.url = None
        self._reader = threading.Thread(target=self._read_errors, daemon=True)
        self._reader.start()
        threading.Thread(target=self.process.stdout.read, daemon=True).start()
        wait_until(lambda: (self.scanner_port and self.url) or self.process.poll() is not None,
                   30, "the server to say where it listens")
        if not (self.scanner_port and self.url):
            raise AssertionError("the server did not start:\n" + "\n".join(self.lines))

    def _read_errors(self):
        for line in self.process.stderr:
            line = line.rstrip("\n")
            self.lines.append(line)
            listening = re.search(r"Listening on [^ ]+:(\d+)", line)
            if listening and not self.scanner_port:
                self.scanner_port = int(listening.group(1))
            web = re.search(r"Web interface on (https?://\S+)", line)
            if web:
                self.url = web.group(1)

    def scan(self, *arguments, timeout=10):
        """One event from the simulator; its completed process."""
        return subprocess.run(
            [os.environ["OVD_SCANNER_PROGRAM"], "--host", "127.0.0.1", "--port", str(self.scanner_port),
             *arguments], capture_output=True, text=True, timeout=timeout)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(60)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        shutil.rmtree(self.folder, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def hash_password(password):
    """The PasswordHash=… line for [Web], from the program itself."""
    done = subprocess.run([os.environ["OVD_SERVER_PROGRAM"], "--hash-password"], input=password + "\n",
                          capture_output=True, text=True, timeout=60, check=True)
    return done.stdout.strip()


class Browser:
    """A headless Chromium with a profile of its own; `driver` is Selenium's."""

    def __init__(self, width=1200, height=800, dark=False):
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service

        self.profile = tempfile.mkdtemp(prefix="ovd-chromium-")
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                         "--user-data-dir=" + self.profile, "--window-size=%d,%d" % (width, height),
                         "--force-color-profile=srgb", "--hide-scrollbars", "--lang=en-GB"):
            options.add_argument(argument)
        if dark:
            options.add_argument("--force-dark-mode")
            options.add_argument("--blink-settings=preferredColorScheme=0")
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        self.driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
        self.log = []

    def open(self, url):
        self.driver.get(url)
        wait_until(lambda: self.driver.execute_script("return document.readyState") == "complete",
                   20, "the page to load")

    def js(self, script, *arguments):
        return self.driver.execute_script(script, *arguments)

    def text(self, selector):
        """The text of the first element matching the CSS selector, or None."""
        return self.js("const e = document.querySelector(arguments[0]); return e ? e.textContent : null;",
                       selector)

    def console_errors(self):
        """The console's errors and warnings since the last call (collected)."""
        entries = self.driver.get_log("browser")
        self.log.extend(entries)
        return [entry for entry in entries if entry["level"] in ("SEVERE", "WARNING")]

    def quit(self):
        try:
            self.driver.quit()
        finally:
            shutil.rmtree(self.profile, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.quit()
