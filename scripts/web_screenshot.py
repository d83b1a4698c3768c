"""Saves Velk's first frame as headless Chromium shows it on the page: the canvas, 800 x 800.

Usage: web_screenshot.py URL FILE. Run with Debian's python3 (python3-selenium, chromium-driver).
"""
import os
import shutil
import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

# Chromium draws WebGL through ANGLE on Vulkan, here Mesa's lavapipe on the CPU: its frames are
# the ones closest to the Linux program's on llvmpipe.
LAVAPIPE = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json"


def chromium(profile, width, height):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--headless=new", "--no-sandbox", "--use-angle=vulkan", "--enable-features=Vulkan",
                 "--ignore-gpu-blocklist", "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--no-first-run", "--disable-quic", "--user-data-dir=" + profile,
                 "--window-size=%d,%d" % (width, height), "--hide-scrollbars"):
        options.add_argument(flag)
    os.environ["VK_ICD_FILENAMES"] = LAVAPIPE
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def main(url, path):
    profile = tempfile.mkdtemp(prefix="velk-chromium-")
    try:
        browser = chromium(profile, 1000, 1000)
        try:
            browser.get(url)
            deadline = time.monotonic() + 60
            while not browser.execute_script("return window.velk && window.velk.frames > 0"):
                if time.monotonic() > deadline:
                    log = browser.execute_script("return document.getElementById('velk-log').textContent")
                    sys.exit("velk: the page drew no frame in 60 s" + (": " + log if log else ""))
                time.sleep(0.1)
            browser.find_element(By.ID, "canvas").screenshot(path)
        finally:
            browser.quit()
    finally:
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: web_screenshot.py URL FILE")
    main(sys.argv[1], sys.argv[2])
