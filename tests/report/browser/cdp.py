"""Headless Chromium driven through the DevTools protocol over --remote-debugging-pipe, with
the standard library alone: the browser reads commands on its fd 3 and writes answers and
events on its fd 4, each a JSON text ended by a NUL byte."""

import base64
import json
import os
import queue
import shutil
import subprocess
import tempfile
import threading
import time
import zlib

CHROMIUM = shutil.which("chromium")


class ProtocolError(Exception):
    pass


class Browser:
    def __init__(self):
        self.home = tempfile.mkdtemp(prefix="halfcell-browser-")
        commands_r, self._commands_w = os.pipe()
        self._answers_r, answers_w = os.pipe()
        args = [CHROMIUM, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update",
                "--disable-sync", "--hide-scrollbars", "--user-data-dir=" + self.home,
                "--remote-debugging-pipe", "about:blank"]
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")

        def on_fds_3_and_4():
            # Out of the way first, so that neither lands on the other's number.
            r = os.dup(commands_r) if commands_r in (3, 4) else commands_r
            w = os.dup(answers_w) if answers_w in (3, 4) else answers_w
            os.dup2(r, 3)
            os.dup2(w, 4)

        self.process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, close_fds=False,
                                        preexec_fn=on_fds_3_and_4)
        os.close(commands_r)
        os.close(answers_w)
        self._next = 0
        self._answers = {}
        self._events = queue.Queue()
        self._lock = threading.Condition()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        pending = b""
        while True:
            try:
                chunk = os.read(self._answers_r, 1 << 16)
            except OSError:
                chunk = b""
            if not chunk:
                with self._lock:
                    self._answers[None] = True
                    self._lock.notify_all()
                return
            pending += chunk
            while b"\0" in pending:
                text, pending = pending.split(b"\0", 1)
                message = json.loads(text)
                if "id" in message:
                    with self._lock:
                        self._answers[message["id"]] = message
                        self._lock.notify_all()
                else:
                    self._events.put(message)

    def call(self, method, params=None, session=None, timeout=30):
        with self._lock:
            self._next += 1
            number = self._next
        message = {"id": number, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self._commands_w, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + timeout
        with self._lock:
            while number not in self._answers:
                if None in self._answers:
                    raise ProtocolError("the browser closed the pipe")
                left = deadline - time.monotonic()
                if left <= 0:
                    raise ProtocolError(method + ": no answer in %d s" % timeout)
                self._lock.wait(left)
            answer = self._answers.pop(number)
        if "error" in answer:
            raise ProtocolError("%s: %s" % (method, answer["error"]))
        return answer.get("result", {})

    def events(self):
        """Every event that arrived since the last call."""
        out = []
        while True:
            try:
                out.append(self._events.get_nowait())
            except queue.Empty:
                return out

    def next_event(self, timeout):
        return self._events.get(timeout=timeout)

    def close(self):
        try:
            self.call("Browser.close", timeout=5)
        except ProtocolError:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self._commands_w)
        os.close(self._answers_r)
        shutil.rmtree(self.home, ignore_errors=True)


class Page:
    """A tab of its own; every event of its session is kept in `log`."""

    def __init__(self, browser, width=1000, height=1400, scripts=True):
        self.browser = browser
        target = browser.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.target = target
        self.session = browser.call("Target.attachToTarget",
                                    {"targetId": target, "flatten": True})["sessionId"]
        self.log = []
        for domain in ("Page", "Runtime", "Network", "Log"):
            self.call(domain + ".enable")
        self.call("Emulation.setDeviceMetricsOverride",
                  {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})
        if not scripts:
            self.call("Emulation.setScriptExecutionDisabled", {"value": True})

    def call(self, method, params=None, timeout=30):
        return self.browser.call(method, params, self.session, timeout)

    def close(self):
        self.browser.call("Target.closeTarget", {"targetId": self.target})

    def _collect(self):
        for e in self.browser.events():
            self.log.append(e)

    def wait_for(self, method, timeout=20):
        """Waits for an event of this session; returns it."""
        deadline = time.monotonic() + timeout
        seen = len(self.log)
        while True:
            self._collect()
            for e in self.log[seen:]:
                if e.get("sessionId") == self.session and e.get("method") == method:
                    return e
            seen = len(self.log)
            left = deadline - time.monotonic()
            if left <= 0:
                raise ProtocolError("no %s in %d s" % (method, timeout))
            try:
                self.log.append(self.browser.next_event(min(left, 0.2)))
            except queue.Empty:
                pass

    def open(self, path, timeout=20):
        """Loads a file; returns the seconds until its load event."""
        start = time.monotonic()
        self.call("Page.navigate", {"url": "file://" + os.path.abspath(path)})
        self.wait_for("Page.loadEventFired", timeout)
        return time.monotonic() - start

    def js(self, expression):
        result = self.call("Runtime.evaluate",
                           {"expression": expression, "returnByValue": True,
                            "awaitPromise": True})
        if "exceptionDetails" in result:
            raise ProtocolError("script: %s" % result["exceptionDetails"])
        return result["result"].get("value")

    def settle(self):
        """Lets the page finish what the last input started: two frames."""
        self.js("new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)))")

    def problems(self):
        """Console errors, uncaught exceptions and errors the browser logged (a refused
        resource, a policy violation) of this page so far."""
        self._collect()
        out = []
        for e in self.log:
            if e.get("sessionId") != self.session:
                continue
            m, p = e.get("method"), e.get("params", {})
            if m == "Runtime.exceptionThrown":
                out.append("exception: %s" % p["exceptionDetails"])
            elif m == "Runtime.consoleAPICalled" and p.get("type") in ("error", "assert"):
                out.append("console: %s" % p.get("args"))
            elif m == "Log.entryAdded" and p["entry"].get("level") == "error":
                out.append("log: %s" % p["entry"].get("text"))
        return out

    def requests(self):
        self._collect()
        return [e["params"]["request"]["url"] for e in self.log
                if e.get("sessionId") == self.session
                and e.get("method") == "Network.requestWillBeSent"]

    def mouse_move(self, x, y):
        self.call("Input.dispatchMouseEvent", {"type": "mouseMoved", "x": x, "y": y})

    def click(self, x, y):
        for kind in ("mousePressed", "mouseReleased"):
            self.call("Input.dispatchMouseEvent",
                      {"type": kind, "x": x, "y": y, "button": "left", "clickCount": 1})

    def key(self, name):
        codes = {"ArrowLeft": 37, "ArrowUp": 38, "ArrowRight": 39, "ArrowDown": 40}
        for kind in ("keyDown", "keyUp"):
            self.call("Input.dispatchKeyEvent",
                      {"type": kind, "key": name, "code": name,
                       "windowsVirtualKeyCode": codes[name]})

    def screenshot(self, clip=None):
        params = {"format": "png"}
        if clip:
            params["clip"] = dict(clip, scale=1)
        return base64.b64decode(self.call("Page.captureScreenshot", params)["data"])

    def pdf(self):
        """Printed on A4 as the print dialog would, backgrounds included."""
        return base64.b64decode(self.call("Page.printToPDF", {
            "paperWidth": 8.27, "paperHeight": 11.69, "printBackground": True,
            "preferCSSPageSize": True})["data"])


def png_pixels(data):
    """(width, height, rows of (r, g, b)) of an 8-bit RGB or RGBA PNG."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, idat, header = 8, b"", None
    while at < len(data):
        length = int.from_bytes(data[at:at + 4], "big")
        kind = data[at + 4:at + 8]
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = body
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    width, height = int.from_bytes(header[0:4], "big"), int.from_bytes(header[4:8], "big")
    depth, colour = header[8], header[9]
    assert depth == 8 and colour in (2, 6), "8-bit RGB or RGBA only"
    step = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * step
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - step] if i >= step else 0
            b = previous[i]
            c = previous[i - step] if i >= step else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x * step:x * step + 3]) for x in range(width)])
        previous = line
    return width, height, rows
