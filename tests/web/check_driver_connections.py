"""velk_web's requests to the browsers' drivers, against stand-ins that need no browser.

  check_driver_connections.py traffic <requests>  a WebKit session as velk_web opens one, then that
                                                  many scripts run in the page, all answered
  check_driver_connections.py silent              a WebKit driver that stops answering: the request
                                                  fails within velk_web.ANSWER, naming itself, those
                                                  after it at once, and the browser closes at once
  check_driver_connections.py silent-firefox      the same of Firefox's bridge

The stand-in WebKitWebDriver does what the real one does with connections: it never lets go of one
that its client has closed, and once it has run out of open files it accepts no more, so that the
next request waits for an answer that never comes. Run under a login session's limit (ulimit -Sn
1024), a group of tests' worth of requests gets there unless they share one connection. Prints
"ok: ..." and exits 0, or says what went wrong and exits 1. Run with Debian's python3
(python3-selenium); velk_web.PATIENCE from VELK_WEB_PATIENCE, as in the tests.
"""

import errno
import http.server
import json
import os
import shlex
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


# ---------------------------------------------------------------------------------------------
# The stand-ins, each run as a program of its own: this file with "driver -p <port>" (options as
# WebKitWebDriver takes them) or "bridge".

def stand_in_driver(port, answers):
    """A WebDriver server on 127.0.0.1:<port> that answers what velk_web asks of a session (a session,
    timeouts, the window's size, scripts: the window's size again, as velk_web reads it back),
    keeps every connection open, and from the `answers`+1-th script on answers nothing."""
    scripts = [0]
    size = [0, 0]

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        disable_nagle_algorithm = True  # a small answer goes at once, as the real driver's do

        def log_message(self, *args):
            pass

        def answer(self):
            length = int(self.headers.get("Content-Length") or 0)
            body = json.loads(self.rfile.read(length) or b"null")
            if self.path == "/session":
                value = {"sessionId": "stand-in", "capabilities": {"browserName": "MiniBrowser",
                                                                   "browserVersion": "stand-in"}}
            elif self.path.endswith("/window/rect"):
                size[:] = [body.get("width") or size[0], body.get("height") or size[1]]
                value = {"x": 0, "y": 0, "width": size[0], "height": size[1]}
            elif "/execute/" in self.path:
                scripts[0] += 1
                if answers is not None and scripts[0] > answers:
                    time.sleep(3600)
                value = size
            else:
                value = None
            data = json.dumps({"value": value}).encode()
            self.send_response(200)
            self.send_header("Content-Type", "application/json; charset=utf-8")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)
            if self.path == "/shutdown":
                # Selenium's way of stopping a driver, after which it waits for the port to close.
                self.wfile.flush()
                os._exit(0)

        do_GET = do_POST = do_DELETE = answer

    class Server(http.server.ThreadingHTTPServer):
        daemon_threads = True
        kept = []

        def shutdown_request(self, request):
            self.kept.append(request)

        def get_request(self):
            try:
                return super().get_request()
            except OSError as error:
                # Out of open files: the connection waits in the queue, unanswered.
                if error.errno == errno.EMFILE:
                    time.sleep(0.05)
                raise

    Server(("127.0.0.1", port), Handler).serve_forever()


def stand_in_bridge():
    """A bridge that reads its requests and answers none."""
    for _ in sys.stdin:
        pass


# ---------------------------------------------------------------------------------------------
# The checks.

def launcher(folder, *arguments):
    path = os.path.join(folder, "stand-in")
    with open(path, "w") as f:
        f.write('#!/bin/sh\nexec /usr/bin/python3 %s "$@"\n' % " ".join(shlex.quote(a) for a in (os.path.abspath(__file__),) + arguments))
    os.chmod(path, 0o755)
    return path


def fail(what):
    print("FAIL: " + what, flush=True)
    sys.exit(1)


def open_files(pid):
    return len(os.listdir("/proc/%d/fd" % pid))


def webkit(folder, answers=None):
    import velk_web
    # The stand-in draws nothing; velk_web only asks that there be somewhere to draw.
    os.environ.setdefault("DISPLAY", ":0")
    velk_web.WEBKITDRIVER = launcher(folder, "driver")
    if answers is not None:
        os.environ["STAND_IN_ANSWERS"] = str(answers)
    return velk_web, velk_web.WebKit()


def check_traffic(folder, requests):
    velk_web, browser = webkit(folder)
    driver = browser.driver.service.process.pid
    started = time.monotonic()
    for i in range(requests):
        try:
            browser.js("return 1")
        except AssertionError as error:
            fail("request %d of %d: %s (the stand-in driver holds %d open files)" % (i + 1, requests, error,
                                                                                    open_files(driver)))
    took = time.monotonic() - started
    held = open_files(driver)
    browser.close()
    if held > 50:
        fail("the stand-in driver holds %d open files after %d requests: velk_web opened a connection a request"
             % (held, requests))
    print("ok: %d requests answered in %.1f s; the stand-in driver holds %d open files" % (requests, took, held))


def expect_no_answer(velk_web, act, what):
    """`act` fails within ANSWER (and a few seconds), saying it had no answer to `what`."""
    started = time.monotonic()
    try:
        act()
    except AssertionError as error:
        took = time.monotonic() - started
        if "gave no answer in %g s to %s" % (velk_web.ANSWER, what) not in str(error):
            fail("it failed otherwise: %s" % error)
        if not velk_web.ANSWER <= took <= velk_web.ANSWER + 5:
            fail("it gave up after %.1f s, with %g s to wait" % (took, velk_web.ANSWER))
        return str(error)
    fail("%s got an answer from the silent stand-in" % what)


def check_silent(folder):
    velk_web, browser = webkit(folder, answers=1)
    said = expect_no_answer(velk_web, lambda: browser.js("return 1"), "w3cExecuteScript")
    # The group's later tests: at once, not after as long again each.
    started = time.monotonic()
    try:
        browser.navigate("http://127.0.0.1:9/")
        fail("a request after one that got no answer was sent")
    except AssertionError as error:
        if "gave no answer to w3cExecuteScript before get" not in str(error) or time.monotonic() - started > 1:
            fail("a request after one that got no answer: %s, after %.1f s" % (error, time.monotonic() - started))
    started = time.monotonic()
    browser.close()
    if time.monotonic() - started > 5:
        fail("closing the browser whose driver answers nothing took %.1f s" % (time.monotonic() - started))
    print("ok: %s" % said)


def check_silent_firefox(folder):
    import velk_web
    os.environ.setdefault("DISPLAY", ":0")
    os.makedirs(os.path.join(folder, "node_modules", "puppeteer-core"))
    os.environ["VELK_WEB_NODE_MODULES"] = os.path.join(folder, "node_modules")
    velk_web.NODE = launcher(folder, "bridge")
    print("ok: %s" % expect_no_answer(velk_web, velk_web.Firefox, "launch"))


def main(argv):
    if argv[:1] == ["driver"] and argv[1:2] == ["-p"]:
        answers = os.environ.get("STAND_IN_ANSWERS")
        return stand_in_driver(int(argv[2]), int(answers) if answers else None)
    if argv[:1] == ["bridge"]:
        return stand_in_bridge()
    sys.path.insert(0, HERE)
    sys.dont_write_bytecode = True  # no __pycache__ in the checkout
    folder = tempfile.mkdtemp(prefix="velk-stand-in-")
    try:
        if argv[:1] == ["traffic"] and len(argv) == 2:
            check_traffic(folder, int(argv[1]))
        elif argv == ["silent"]:
            check_silent(folder)
        elif argv == ["silent-firefox"]:
            check_silent_firefox(folder)
        else:
            sys.exit(__doc__)
    finally:
        import shutil
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main(sys.argv[1:])
