"""Saves Velk's first frame as headless Chromium shows it on the page: the canvas, 800 x 800.

Usage: web_screenshot.py URL FILE. Run with Debian's python3 (python3-selenium, chromium-driver).
"""
import os
import sys
import time

from selenium.webdriver.common.by import By

# The browser the web tests use: Chromium on Mesa's lavapipe, whose frames are the ones closest to
# the Linux program's on llvmpipe.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
# Imported, velk_web would leave its bytecode in tests/web/__pycache__, a folder in the checkout
# that git would see (and a release then calls the checkout changed).
sys.dont_write_bytecode = True
import velk_web  # noqa: E402


def main(url, path):
    browser = velk_web.Chromium()
    try:
        driver = browser.driver
        driver.get(url)
        deadline = time.monotonic() + 60
        while not driver.execute_script("return window.velk && window.velk.frames > 0"):
            if time.monotonic() > deadline:
                log = driver.execute_script("return document.getElementById('velk-log').textContent")
                sys.exit("velk: the page drew no frame in 60 s" + (": " + log if log else ""))
            time.sleep(0.1)
        driver.find_element(By.ID, "canvas").screenshot(path)
    finally:
        browser.close()


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: web_screenshot.py URL FILE")
    main(sys.argv[1], sys.argv[2])
