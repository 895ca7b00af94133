#!/usr/bin/env python3
"""Checks of vorn-host serve from outside: over HTTP, and in a real browser
(headless Chromium driven by Selenium).

    serve_checks.py CHECK --host VORN_HOST --lock LOCK_SO --alarm ALARM_SO
                    --components DIR --serve-components DIR --work DIR [--screenshots DIR]
                    [--lock-dll LOCK_DLL --slow-wine SLOW_WINE]

CHECK is one of:
  roundtrip       actions with odd texts over the API, the saved scenario played
                  by vorn-host: it passes (the lock and the alarm panel)
  guards          requests the server refuses (another Host, no token, another
                  origin, a simple content type, too big, too many) change nothing
  slow-clients    16 half-sent requests, or 8 streams and 8 half-sent requests, leave
                  the server answering; each is cut off at its deadline, one past the
                  connection cap is turned away at once, and all are counted
  watch           --watch: a module file rebuilt (copied over) starts a new session on
                  it, and the state says which build runs
  broken-panel    a malformed panel file at the start: the server serves, the session
                  says stopped with the file's error, and starts once it is fixed
  lifecycle       SIGINT and SIGTERM end it cleanly with its closing line and no
                  child left; a busy port, usage errors, a missing module, no factory
  crash           a component that crashes: the session says so, refuses actions,
                  and starts again
  hang            a component that hangs: the session times out and starts again
  helper          a component whose helper process holds the stream open: its crash
                  and the server's end are seen at once
  wine-lock       lock.dll (--lock-dll) played by vorn-relay.exe under wine: the
                  lock's road over the API, its state as the panel shows it, the
                  saved scenario played by vorn-host on the Linux lock
  wine-start      lock.dll without wine, with a wine that is no program, without
                  vorn-relay.exe, and with a wine slower than --load-timeout: one
                  line and the command line's exit code, nothing listening
  browser-lock    the lock's page: instance and index, enum_unknown, the slot to 1
                  and dest_locked, a click and its IW in the log, the scenario saved
                  from the page and played (screenshots of each state with --screenshots)
  browser-crash   the alarm panel crashing: the page says so and starts it again
  browser-cross-origin  another page in the same browser cannot press the control
  browser-reconnect  four tabs each reloaded twice within a second all stay live;
                  a server that ends is said so, and one started again on the same
                  port is reached with its new token (a press from the page plays)
  browser-keyboard  the lock's road by keyboard only (Enter in each field, in a slot
                  row, twice on the control); what is typed in a slot row and its
                  focus survive another tab's press; disabled controls say so and
                  cannot be pressed; a call in progress is shown with its limit
  browser-assert  "Assert what I see" and the save with the final state: the file,
                  named after the module and the time, replays and passes, and fails
                  on a component that shows another state; Start again asks first;
                  a fault shows in the header and in the saved file's header
  browser-scenario  a scenario opened in the page: one step, a run to a breakpoint,
                  a run that stops on the failing expectation, shown on its line (as
                  vorn-host reports it)
  browser-held    reports held back (hold) are listed with their count and go out
                  with Deliver, enabled only in a running session; a panel whose file
                  is missing is said in the header and in the panel area
  browser-narrow  at 400x800 a press's result shows in the log without scrolling
                  (screenshots of the narrow page with --screenshots)
  browser-wine-lock  lock.dll (--lock-dll) under wine in the page: its panel, its
                  control enabled, a press that unlocks it as for the Linux lock

Every server runs on a free port of 127.0.0.1 and is ended by the check; every
wait has a deadline. Run from the project's folder. A browser check that cannot
find Chromium, its driver or Selenium exits with 77 (skipped).
"""

import argparse
import concurrent.futures
import http.client
import http.server
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time
import urllib.parse

SKIPPED = 77


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_for(what, probe, timeout=60.0, step=0.05):
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        try:
            last = probe()
            if last:
                return last
        except Failure:  # the thing waited for will never be there (a server that ended)
            raise
        except Exception as e:  # a probe may fail until the thing is there
            last = e
        time.sleep(step)
    raise Failure("timed out waiting for %s (last: %r)" % (what, last))


class Server:
    """One vorn-host serve, on a free port of 127.0.0.1."""

    def __init__(self, opts, module, panels, *extra, start_timeout=60, port=0):
        self.args = [opts.host, "serve", "--listen", "127.0.0.1:%d" % port, "--panels", panels] + list(extra) + [module]
        self.proc = subprocess.Popen(self.args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True, errors="replace")
        self.out = []
        self.err = []
        self._readers = [threading.Thread(target=self._read, args=(self.proc.stdout, self.out), daemon=True),
                         threading.Thread(target=self._read, args=(self.proc.stderr, self.err), daemon=True)]
        for r in self._readers:
            r.start()
        first = wait_for("the server's address line", lambda: next(
            (l for l in self.out if l.startswith("vorn-host serve: http://")), None) or self._died(), timeout=start_timeout)
        m = re.search(r"http://127\.0\.0\.1:(\d+)/", first)
        check(m, "no address in %r" % first)
        self.port = int(m.group(1))
        self.url = "http://127.0.0.1:%d/" % self.port
        page = self.request("GET", "/")[2]
        m = re.search(r'name="vorn-token" content="([0-9a-f]{64})"', page)
        check(m, "no token in the page")
        self.token = m.group(1)

    def _died(self):
        if self.proc.poll() is not None:
            raise Failure("vorn-host serve ended with %d:\n%s\n%s" % (self.proc.returncode, "".join(self.out),
                                                                       "".join(self.err)))
        return None

    @staticmethod
    def _read(stream, into):
        for line in stream:
            into.append(line)

    def request(self, method, path, body=None, headers=None, host=None):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=60)
        try:
            conn.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
            conn.putheader("Host", host if host is not None else "127.0.0.1:%d" % self.port)
            for k, v in (headers or {}).items():
                conn.putheader(k, v)
            data = body.encode() if isinstance(body, str) else body
            if data is not None:
                conn.putheader("Content-Length", str(len(data)))
            conn.endheaders(data)
            r = conn.getresponse()
            return r.status, dict(r.getheaders()), r.read().decode("utf-8", "replace")
        finally:
            conn.close()

    def act(self, action, expect=200):
        status, _, body = self.request("POST", "/api/action", json.dumps(action),
                                       {"Content-Type": "application/json", "X-Vorn-Token": self.token})
        check(status == expect, "%s: status %d, expected %d: %s" % (json.dumps(action), status, expect, body))
        return json.loads(body)

    def state(self):
        status, _, body = self.request("GET", "/api/state")
        check(status == 200, "state: %d %s" % (status, body))
        return json.loads(body)

    def scenario(self):
        status, headers, body = self.request("GET", "/api/scenario")
        check(status == 200, "scenario: %d" % status)
        check("attachment" in headers.get("Content-Disposition", ""), "the scenario is not a download")
        return body

    def stop(self, sig=signal.SIGINT, timeout=60):
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
            try:
                self.proc.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
                raise Failure("vorn-host serve did not end within %d s of %s" % (timeout, sig.name))
        for r in self._readers:
            r.join(timeout=5)
        return self.proc.returncode

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def play(opts, scenario_text, name, panels, module, expect_code=0):
    path = os.path.join(opts.work, name)
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(scenario_text)
    done = subprocess.run([opts.host, "--panels", panels, module, path], capture_output=True, text=True,
                          errors="replace", timeout=120)
    check(done.returncode == expect_code, "vorn-host played %s with %d, expected %d:\n%s\n%s\n--- the scenario\n%s" % (
        path, done.returncode, expect_code, done.stdout[-6000:], done.stderr[-2000:], scenario_text))
    return done.stdout


def children(pid):
    found = []
    for task in os.listdir("/proc/%d/task" % pid) if os.path.exists("/proc/%d" % pid) else []:
        try:
            with open("/proc/%d/task/%s/children" % (pid, task)) as f:
                found += [int(p) for p in f.read().split()]
        except OSError:
            pass
    return found


def sockets(pid):
    found = set()
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
        except OSError:
            continue
        if target.startswith("socket:"):
            found.add(target)
    return found


# --- checks over HTTP ----------------------------------------------------------

def check_roundtrip(opts):
    odd = ["", " lead", "trail ", "null", "\"quoted\"", "it's 'x' ", "tab\there", "nl\nhere", "%1", "caf\u00e9"]
    with Server(opts, opts.lock, "examples/lock") as s:
        s.act({"do": "instance", "name": "main", "device": 12})
        s.act({"do": "instance", "name": "odd one", "device": 7, "second": 3})
        for action in [{"do": "script", "text": "instance=main"}, {"do": "script", "text": "index=5"},
                       {"do": "change", "device": 12, "index": 5, "value": "1"}, {"do": "press", "control": "1"},
                       {"do": "script", "text": None}, {"do": "data", "text": None}, {"do": "number", "number": -3},
                       {"do": "line", "line": "hold"}, {"do": "press", "control": "1"}, {"do": "press", "control": "1"},
                       {"do": "line", "line": "deliver"}, {"do": "line", "line": "reply once SD 'odd one' -> '7' '3'"},
                       {"do": "script", "text": "instance=odd one"}, {"do": "script", "text": "instance.main=main"},
                       {"do": "delete"}, {"do": "create"}, {"do": "script", "text": "instance=main"},
                       {"do": "script", "text": "index=5"}]:
            s.act(action)
        for text in odd:
            s.act({"do": "script", "text": text})
            s.act({"do": "data", "text": text})
            s.act({"do": "press", "control": "1", "message": text})
            s.act({"do": "change", "device": 12, "index": 5, "value": text})
        # Refused actions are not part of it.
        s.act({"do": "create"}, expect=409)
        s.act({"do": "line", "line": "expect none"}, expect=409)
        text = s.scenario()
        check("expect IW 12 '0' 5 0" in text and "expect TP 'statesheet=dest_locked' '1' '1'" in text,
              "the lock's road is not expected:\n" + text)
        check("expect PS '1' '${panels}/p1.vorn_ui'" in text, "the panel directory is not ${panels}")
        out = play(opts, text, "lock-roundtrip.scenario", "examples/lock", opts.lock)
        check("passed" in out and "lock promise kept" in out, out)
        check(s.stop() == 0, "serve did not end with 0")
    with Server(opts, opts.alarm, "examples/alarm_panel") as s:
        s.act({"do": "script", "text": "raise=alm_1"})
        s.act({"do": "script", "text": "count"})
        s.act({"do": "press", "control": "alm_1"})
        s.act({"do": "press", "control": "ActionAll"})
        s.act({"do": "press", "control": "ActionAll", "message": "alarm=2"})
        s.act({"do": "press", "control": "AckAll"})
        s.act({"do": "line", "line": "reply TG '1' 'alm_3' 'value' -> state=2"})
        s.act({"do": "press", "control": "ActionAll", "message": "alarm=ack"})
        text = s.scenario()
        check("expect result 4" in text, "the count's result is not expected:\n" + text)
        check("expect diag " in text, "the TG trace is not expected:\n" + text)
        play(opts, text, "alarm-roundtrip.scenario", "examples/alarm_panel", opts.alarm)
        check(s.stop() == 0, "serve did not end with 0")


def check_guards(opts):
    with Server(opts, opts.lock, "examples/lock") as s:
        good = {"Content-Type": "application/json", "X-Vorn-Token": s.token}
        press = json.dumps({"do": "press", "control": "1"})
        origin = "http://127.0.0.1:%d" % s.port
        cases = [
            ("another Host", dict(good), press, "evil.example:%d" % s.port, 421),
            ("no token", {"Content-Type": "application/json"}, press, None, 403),
            ("a wrong token", dict(good, **{"X-Vorn-Token": "0" * 64}), press, None, 403),
            ("another origin", dict(good, Origin="http://evil.example"), press, None, 403),
            ("a cross-site fetch", dict(good, **{"Sec-Fetch-Site": "cross-site"}), press, None, 403),
            ("text/plain", dict(good, **{"Content-Type": "text/plain"}), press, None, 415),
            ("a form", dict(good, **{"Content-Type": "application/x-www-form-urlencoded"}), "do=press", None, 415),
            ("too big", good, json.dumps({"do": "script", "text": "x" * 70000}), None, 413),
            ("not JSON", good, "{do:press", None, 400),
            ("not an action", good, json.dumps({"do": "press", "control": 1}), None, 400),
        ]
        for what, headers, body, host, status in cases:
            got, _, text = s.request("POST", "/api/action", body, headers, host=host)
            check(got == status, "%s: %d, expected %d (%s)" % (what, got, status, text))
        got, _, _ = s.request("GET", "/api/state", host="evil.example:%d" % s.port)
        check(got == 421, "a rebound name read the state: %d" % got)
        got, _, _ = s.request("GET", "/api/state", headers={"Sec-Fetch-Site": "cross-site"})
        check(got == 403, "another site read the state: %d" % got)
        # The page's own write, as a browser sends it, passes.
        got, _, text = s.request("POST", "/api/action", json.dumps({"do": "line", "line": "hold"}),
                                 dict(good, Origin=origin, **{"Sec-Fetch-Site": "same-origin"}))
        check(got == 200, "the page's own write: %d %s" % (got, text))
        # Too many at once: some refused with 429, none played. Eight
        # clients at a time, in rounds until one is refused (a loaded
        # machine serves them more slowly than the rate), for 30 s at most.
        statuses = set()
        sent = 0
        deadline = time.monotonic() + 30
        with concurrent.futures.ThreadPoolExecutor(8) as pool:
            while 429 not in statuses and time.monotonic() < deadline:
                statuses.update(pool.map(lambda _: s.request("GET", "/api/state")[0], range(400)))
                sent += 400
        check(429 in statuses, "%d requests as fast as eight clients send them were all served" % sent)
        time.sleep(2.5)
        # Nothing above was played: the scenario holds the creation only.
        text = s.scenario()
        check("press" not in text and "script" not in text, "a refused request was played:\n" + text)
        check("\nhold\n" in text, "the page's own write was not played:\n" + text)
        # Headers that keep other pages out.
        _, headers, _ = s.request("GET", "/")
        check("frame-ancestors 'none'" in headers.get("Content-Security-Policy", ""), "no frame-ancestors")
        check(headers.get("X-Content-Type-Options") == "nosniff", "no nosniff")
        check(s.stop() == 0, "serve did not end with 0")
        refused = re.search(r"(\d+) requests refused", "".join(s.out))
        check(refused and int(refused.group(1)) >= 10, "the closing line does not count the refusals: %r" % s.out)


def half_sent(port, token=None, body=None, path="/api/state"):
    """A connection that sends its request's start and then one byte at a
    time (the first line and a header, never the blank line)."""
    c = socket.create_connection(("127.0.0.1", port), timeout=60)
    if body is None:
        c.sendall(("GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nX-Slow: " % (path, port)).encode())
    else:
        c.sendall(("POST /api/action HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nContent-Type: application/json\r\n"
                   "X-Vorn-Token: %s\r\nContent-Length: %d\r\n\r\n{" % (port, token, body)).encode())
    return c


def cut_off(conn, answered=None):
    """Whether the server closed conn; answered: what it sent before."""
    conn.setblocking(False)
    try:
        while True:
            data = conn.recv(65536)
            if answered is not None:
                answered.append(data)
            if not data:
                return True
    except BlockingIOError:
        return False
    except OSError:
        return True


def drip(conns):
    for c in conns:
        try:
            c.send(b"x")
        except OSError:
            pass


def stream(port):
    c = socket.create_connection(("127.0.0.1", port), timeout=60)
    c.sendall(("GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nAccept: text/event-stream\r\n\r\n" % port).encode())
    head = b""
    while b"\r\n" not in head:
        got = c.recv(4096)
        check(got, "a stream closed before its status line")
        head += got
    return c, head.split(b"\r\n")[0].decode()


def check_slow_clients(opts):
    with Server(opts, opts.lock, "examples/lock") as s:
        # 16 half-sent requests, dripping a byte each second: the page and
        # the API are still answered while they are open.
        slow = [half_sent(s.port) for _ in range(16)]
        drip(slow)
        check(s.state()["session"]["status"] == "running", "no state beside 16 slow requests")
        check(s.act({"do": "line", "line": "hold"})["ok"], "no write beside 16 slow requests")
        # Each is cut off at its header deadline however it drips.
        wait_for("the 16 slow requests cut off", lambda: (drip(slow), all(cut_off(c) for c in slow))[1], timeout=90,
                 step=1.0)
        # 8 streams (the most pages at once) and 8 half-sent requests, one
        # of them a body that never comes.
        streams = [stream(s.port) for _ in range(8)]
        check(all(line.endswith("200 OK") for _, line in streams), [line for _, line in streams])
        slow = [half_sent(s.port) for _ in range(7)] + [half_sent(s.port, s.token, body=1000)]
        drip(slow)
        check(s.state()["session"]["status"] == "running", "no state beside 8 streams and 8 slow requests")
        check(s.act({"do": "line", "line": "deliver"})["ok"], "no write beside 8 streams and 8 slow requests")
        ninth, line = stream(s.port)
        check(" 503 " in line, "a ninth stream: %s" % line)
        ninth.close()
        wait_for("the 8 slow requests cut off", lambda: (drip(slow), all(cut_off(c) for c in slow))[1], timeout=90,
                 step=1.0)
        for c, _ in streams:
            check(not cut_off(c), "a stream was cut off with the slow requests")
        # A closed page's stream frees its slot at once: 8 others can open.
        for c, _ in streams:
            c.close()
        opened = []

        def one_more():
            c, line = stream(s.port)
            if line.endswith("200 OK"):
                opened.append(c)
                return len(opened) == 8
            c.close()
            return False
        wait_for("8 streams again after 8 pages closed", one_more, step=0.1)
        for c in opened:
            c.close()
        # Past the connection cap (32): turned away with 503 at once, not
        # queued behind the others.
        idle = [socket.create_connection(("127.0.0.1", s.port), timeout=60) for _ in range(40)]

        # What each has been sent, kept across looks (a read takes it). On a
        # loaded machine the admitted ones may meanwhile end idle, unanswered.
        sent = [[] for _ in idle]
        answers = {}

        def turned_away():
            for i, c in enumerate(idle):
                if i not in answers and cut_off(c, sent[i]):
                    answers[i] = b"".join(sent[i])
            return [a for a in answers.values() if a] or None
        turned = wait_for("connections past the cap turned away", turned_away)
        check(all(b" 503 " in a and b"too many connections" in a for a in turned), answers)
        for c in idle:
            c.close()
        check(s.state()["session"]["status"] == "running", "no state after the connections")
        check(s.stop() == 0, "serve did not end with 0")
        refused = re.search(r"(\d+) requests refused", "".join(s.out))
        check(refused and int(refused.group(1)) >= 16 + 8 + 1 + 1, "the closing line does not count the refusals: %r" % s.out)


def check_watch(opts):
    folder = os.path.join(opts.work, "watched")
    os.makedirs(folder, exist_ok=True)
    module = os.path.join(folder, "lock.so")
    shutil.copyfile(opts.lock, module)
    os.utime(module, (1700000000, 1700000000))
    with Server(opts, module, "examples/lock", "--watch") as s:
        lock_road(s)
        first = s.state()
        check(first["module"]["watched"] and first["module"]["reloads"] == 0, first["module"])
        check(first["module"]["file"] == module and first["module"]["modified"].startswith("2023-11-1"), first["module"])
        # A rebuild: the file written again, with a new time.
        shutil.copyfile(opts.lock, module + ".new")
        os.replace(module + ".new", module)
        state = wait_for("a new session on the rebuilt module", lambda: (lambda st: st if st["session"]["number"] == 2
                                                                           else None)(s.state()))
        check(state["session"]["status"] == "running" and state["module"]["reloads"] == 1, state)
        check(state["module"]["modified"] != first["module"]["modified"], state["module"])
        check(state["devices"]["instances"] == [], "the new session is not fresh")
        check(s.stop() == 0, "serve did not end with 0")
    # Without --watch nothing follows the file.
    with Server(opts, module, "examples/lock") as s:
        os.utime(module, (1700000000, 1700000000))
        time.sleep(1.5)
        check(s.state()["session"]["number"] == 1 and not s.state()["module"]["watched"], s.state()["module"])
        check(s.stop() == 0, "serve did not end with 0")


def check_broken_panel(opts):
    # A malformed panel file at the start: the page opens and says so, and
    # the session starts again once the file is fixed.
    folder = os.path.join(opts.work, "broken-panels")
    shutil.rmtree(folder, ignore_errors=True)
    shutil.copytree("examples/lock", folder)
    panel = os.path.join(folder, "p1.vorn_ui")
    with open(panel, encoding="utf-8") as f:
        good = f.read()
    with open(panel, "w", encoding="utf-8") as f:
        f.write("this is { not a panel file\n")
    with Server(opts, opts.lock, folder) as s:
        state = s.state()
        check(state["session"]["status"] == "stopped" and "p1.vorn_ui" in state["session"]["error"], state["session"])
        check(any("warning:" in l and "p1.vorn_ui" in l for l in s.err), s.err)
        with open(panel, "w", encoding="utf-8") as f:
            f.write(good)
        s.act({"do": "restart"})
        state = s.state()
        check(state["session"]["status"] == "running" and [p["id"] for p in state["panels"]] == ["1"], state)
        check(s.stop() == 0, "serve did not end with 0")


def check_lifecycle(opts):
    for sig in (signal.SIGINT, signal.SIGTERM):
        with Server(opts, opts.lock, "examples/lock") as s:
            s.act({"do": "script", "text": "index=5"})
            kids = wait_for("the relay child", lambda: children(s.proc.pid))
            # The relay child holds none of the server's sockets (its
            # listening socket, the pages' connections).
            served = sockets(s.proc.pid)
            for k in kids:
                held = served & sockets(k)
                check(not held, "the relay child %d holds the server's sockets %r" % (k, sorted(held)))
            code = s.stop(sig)
            check(code == 0, "%s: exit %d" % (sig.name, code))
            out = "".join(s.out)
            check(re.search(r"-- vorn-host serve: ended by %s: 1 session, 1 action, 0 requests refused; "
                            r"the last session ended\n" % sig.name, out), out)
            for k in kids:
                check(not os.path.exists("/proc/%d" % k) or open("/proc/%d/stat" % k).read().split()[2] == "Z",
                      "the relay child %d is still there" % k)
    # A busy port, usage, a missing module, no factory.
    busy = socket.socket()
    busy.bind(("127.0.0.1", 0))
    busy.listen(1)
    port = busy.getsockname()[1]
    runs = [
        (["--listen", "127.0.0.1:%d" % port, opts.lock], 10, "cannot listen on 127.0.0.1:%d" % port),
        (["--listen", "nowhere", opts.lock], 2, "--listen needs ADDRESS:PORT"),
        (["--bogus", opts.lock], 2, "unknown option --bogus"),
        ([], 2, "give a module"),
        (["--panels", "no/such/dir", opts.lock], 2, "is not a folder"),
        (["--listen", "127.0.0.1:0", "no/such/module.so"], 3, "cannot load module"),
        (["--listen", "127.0.0.1:0", os.path.join(opts.components, "fault_no_factory.so")], 4,
         "does not export load_vorn_client_script"),
        (["--listen", "127.0.0.1:0", os.path.join(opts.components, "fault_null_factory.so")], 5, "returned null"),
    ]
    for args, code, message in runs:
        done = subprocess.run([opts.host, "serve"] + args, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=60)
        check(done.returncode == code and message in done.stderr,
              "serve %s: exit %d, expected %d with %r:\n%s" % (" ".join(args), done.returncode, code, message,
                                                               done.stderr))
    busy.close()
    # Another address than a loopback one: a warning line (an address of no
    # machine here, so that nothing listens beyond the loopback).
    done = subprocess.run([opts.host, "serve", "--listen", "192.0.2.1:0", "--panels", "examples/lock", opts.lock],
                          stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
    check(done.returncode == 10 and "warning: --listen 192.0.2.1:0 is not a loopback address" in done.stderr,
          "%d: %s" % (done.returncode, done.stderr))


def check_crash(opts):
    module = os.path.join(opts.serve_components, "crashing_alarm.so")
    with Server(opts, module, "examples/alarm_panel") as s:
        s.act({"do": "script", "text": "raise=alm_2"})
        s.act({"do": "script", "text": "crash"})
        state = s.state()
        check(state["session"]["status"] == "crashed", state["session"])
        # A signal, or under a sanitizer its exit status.
        check(re.match(r"the process ended with (SIGSEGV \(signal 11\)|exit status [1-9][0-9]*) during kind 3 script "
                       r"\"crash\"", state["session"]["error"]), state["session"])
        refused = s.act({"do": "press", "control": "alm_1"}, expect=409)
        check("start it again" in refused["error"], refused)
        text = s.scenario()
        check("# The session crashed: " in text and "script crash" in text, text)
        play(opts, text, "crash.scenario", "examples/alarm_panel", module, expect_code=7)
        s.act({"do": "restart"})
        state = s.state()
        check(state["session"]["status"] == "running" and state["session"]["number"] == 2, state["session"])
        check([p["id"] for p in state["panels"]] == ["1"], state["panels"])
        check("alm_2" in json.dumps(state) and "raised" not in json.dumps(state), "the new session is not fresh")
        check(s.stop() == 0, "serve did not end with 0")


def check_ledger(opts):
    # A component that keeps every TG reply of a press: the page's ledger is
    # the session's, reply by reply, until the deletion reports them.
    module = os.path.join(opts.components, "fault_leak_press.so")
    with Server(opts, module, "tests/scenarios/host/faults") as s:
        check(s.state()["ledger"] == [], "a fresh session owes replies")
        s.act({"do": "press", "control": "1"})
        s.act({"do": "script", "text": "calm"})
        s.act({"do": "press", "control": "1"})
        ledger = s.state()["ledger"]
        check([(r["command"], r["line"]) for r in ledger] == [("TG '1' '1' 'statesheet'", 2),
                                                               ("TG '1' '1' 'statesheet'", 4)], ledger)
        s.act({"do": "delete"})
        state = s.state()
        check(state["ledger"] == [] and state["session"]["status"] == "running", state)
        text = s.scenario()
        check(text.count("expect TG '1' '1' 'statesheet'") == 2, text)
        check(s.stop() == 0, "serve did not end with 0")


def check_hang(opts):
    module = os.path.join(opts.components, "fault_hang_command.so")
    with Server(opts, module, "tests/scenarios/host/faults", "--timeout", "0.5") as s:
        started = time.monotonic()
        s.act({"do": "script", "text": "go"})
        # A hang ends at its 0.5 s limit; a loaded machine takes longer, a
        # fault for ever.
        check(time.monotonic() - started < 30, "the hang held the action")
        state = s.state()
        check(state["session"]["status"] == "timed out", state["session"])
        check("no return within 0.5 s from kind 3 script \"go\"" in state["session"]["error"], state["session"])
        s.act({"do": "restart"})
        check(s.state()["session"]["status"] == "running", "did not start again")
        check(s.stop() == 0, "serve did not end with 0")


def check_helper(opts):
    module = os.path.join(opts.serve_components, "helper_holds_stream.so")
    with Server(opts, module, ".") as s:
        started = time.monotonic()
        s.act({"do": "script", "text": "crash"})
        state = s.state()
        check(state["session"]["status"] == "crashed", state["session"])
        # Far below the helper's 40 s: the crash is not waited out.
        check(time.monotonic() - started < 30, "the crash took %.1f s to see" % (time.monotonic() - started))
        s.act({"do": "restart"})
        started = time.monotonic()
        check(s.stop() == 0, "serve did not end with 0")
        check(time.monotonic() - started < 30, "the end took %.1f s" % (time.monotonic() - started))


def check_warnings(opts):
    # serve holds a module to the command line's preflight: the same warnings
    # in the same words (a C++ runtime it imports, exports besides the
    # factory), before the session starts.
    rows = [("puppet.so", "needs the C++ runtime, which a panel host does not provide"),
            ("fault_extra_export.so", "exports more than load_vorn_client_script")]
    for name, words in rows:
        module = os.path.join(opts.components, name)
        done = subprocess.run([opts.host, "--info", module], capture_output=True, text=True, errors="replace", timeout=60)
        wanted = [l[len("vorn-host: warning: "):] for l in done.stderr.splitlines() if l.startswith("vorn-host: warning: ")]
        check(any(words in w for w in wanted), "%s: the command line does not warn %r:\n%s" % (name, words, done.stderr))
        with Server(opts, module, ".") as s:
            check(s.state()["session"]["status"] == "running", "%s: %s" % (name, s.state()["session"]))
            check(s.stop() == 0, "serve did not end with 0")
            said = [l.rstrip("\n")[len("vorn-host serve: warning: "):] for l in s.err
                    if l.startswith("vorn-host serve: warning: ")]
            check(said == wanted, "%s: serve warns %r, the command line %r" % (name, said, wanted))


# --- Windows DLLs under wine --------------------------------------------------

def control_property(state, control, name):
    for p in state["panels"]:
        for c in p["controls"]:
            if c["id"] == control:
                return next((x["value"] for x in c["properties"] if x["name"] == name), None)
    return None


def check_wine_lock(opts):
    check(opts.lock_dll, "give --lock-dll")
    # Wine's start, in the build's prefix, on a loaded machine: ample room.
    with Server(opts, opts.lock_dll, "examples/lock", start_timeout=300) as s:
        state = s.state()
        check(state["session"]["status"] == "running" and state["session"]["script"], state["session"])
        check([p["id"] for p in state["panels"]] == ["1"], state["panels"])
        s.act({"do": "instance", "name": "main", "device": 12})
        s.act({"do": "script", "text": "instance=main"})
        s.act({"do": "script", "text": "index=5"})
        check(control_property(s.state(), "1", "statesheet") == "enum_unknown", s.state()["panels"])
        s.act({"do": "change", "device": 12, "index": 5, "value": "1"})
        check(control_property(s.state(), "1", "statesheet") == "dest_locked", s.state()["panels"])
        s.act({"do": "press", "control": "1"})
        state = s.state()
        check(control_property(state, "1", "statesheet") == "dest_unlocked", state["panels"])
        check({"device": 12, "index": 5, "value": "0", "registered": True} in state["devices"]["slots"],
              state["devices"])
        text = s.scenario()
        check("press 1\nexpect IW 12 '0' 5 0\n" in text, text)
        # The DLL's road is the Linux lock's: the scenario passes there.
        out = play(opts, text, "wine-lock.scenario", "examples/lock", opts.lock)
        check("passed" in out and "lock promise kept" in out, out)
        # A new session starts the relay under wine again.
        s.act({"do": "restart"})
        state = s.state()
        check(state["session"]["status"] == "running" and state["session"]["number"] == 2, state["session"])
        check(s.stop() == 0, "serve did not end with 0")
        out = "".join(s.out)
        check(re.search(r"-- vorn-host serve: ended by SIGINT: 2 sessions, [0-9]+ actions, 0 requests refused; "
                        r"the last session ended\n", out), out)


def check_wine_start(opts):
    check(opts.lock_dll and opts.slow_wine, "give --lock-dll and --slow-wine")
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "CMakeLists.txt")  # a file, no program
    nowhere = os.path.join(opts.work, "no-wine-here")
    dll = re.escape(opts.lock_dll)
    cases = [
        ("no wine", {"VORN_WINE": nowhere}, [], 3,
         r"vorn-host serve: cannot load module %s: it is a Windows DLL, played under wine, and wine is not installed "
         r"\(VORN_WINE names %s, which is no file\)" % (dll, re.escape(nowhere))),
        ("a wine that is no program", {"VORN_WINE": here}, [], 11,
         r"vorn-host serve: loading module %s could not start: cannot start %s: .+" % (dll, re.escape(here))),
        ("no vorn-relay.exe", {"VORN_RELAY_EXE": nowhere + ".exe"}, [], 3,
         r"vorn-host serve: cannot load module %s: it is a Windows DLL, played by %s, which is not there "
         r"\(VORN_RELAY_EXE names another\)" % (dll, re.escape(nowhere + ".exe"))),
        ("a wine slower than --load-timeout", {"VORN_WINE": opts.slow_wine, "VORN_TEST_WINE_DELAY": "600"},
         ["--load-timeout", "1"], 11,
         r"vorn-host serve: loading module %s could not start: the relay, started by %s, did not load the module "
         r"within 1 s of its start" % (dll, re.escape(opts.slow_wine))),
    ]
    for what, env, args, code, line in cases:
        done = subprocess.run([opts.host, "serve", "--listen", "127.0.0.1:0", "--panels", "examples/lock"] + args +
                              [opts.lock_dll], stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              errors="replace", timeout=120, env=dict(os.environ, **env))
        check(done.returncode == code and re.fullmatch(line + "\n", done.stderr) and done.stdout == "",
              "%s: exit %d, expected %d with one line %r:\n%s%s" % (what, done.returncode, code, line, done.stdout,
                                                                   done.stderr))


# --- checks in a browser ---------------------------------------------------------

def browser(opts):
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
    except ImportError:
        print("Selenium (python3-selenium) is not installed: skipped")
        sys.exit(SKIPPED)
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    driver = shutil.which("chromedriver")
    if not chromium or not driver:
        print("chromium or chromedriver is not installed: skipped")
        sys.exit(SKIPPED)
    profile = os.path.join(opts.work, "chromium-profile-%d" % os.getpid())
    downloads = os.path.join(opts.work, "downloads-%d" % os.getpid())
    shutil.rmtree(profile, ignore_errors=True)
    shutil.rmtree(downloads, ignore_errors=True)
    os.makedirs(downloads)
    o = webdriver.ChromeOptions()
    o.binary_location = chromium
    for flag in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile,
                 "--window-size=1400,1000", "--disable-dev-shm-usage"]:
        o.add_argument(flag)
    if os.geteuid() == 0:
        o.add_argument("--no-sandbox")
    o.add_experimental_option("prefs", {"download.default_directory": downloads, "download.prompt_for_download": False})
    d = webdriver.Chrome(service=Service(driver), options=o)
    d.set_page_load_timeout(30)
    d.set_script_timeout(30)
    d.execute_cdp_cmd("Page.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads})
    d.downloads = downloads
    d.profile = profile
    return d


def close_browser(d):
    try:
        d.quit()
    finally:
        shutil.rmtree(d.profile, ignore_errors=True)


def by_css(d, css):
    from selenium.webdriver.common.by import By
    return d.find_elements(By.CSS_SELECTOR, css)


def one(d, css, timeout=60):
    return wait_for(css, lambda: (by_css(d, css) or [None])[0], timeout=timeout)


def typed(d, field, text, button):
    f = one(d, "#" + field)
    f.clear()
    f.send_keys(text)
    one(d, "#" + button).click()


def badge(d):
    b = one(d, '.panel[data-panel="1"] .control[data-control="1"] .state[data-property="statesheet"]')
    return b.get_attribute("data-state")


def wait_state(d, state):
    return wait_for("statesheet " + state, lambda: badge(d) == state)


def log_has(d, text):
    return wait_for("%r in the log" % text, lambda: any(text in e.text for e in by_css(d, "#log li")))


def shot(d, opts, name):
    if not opts.screenshots:
        return
    os.makedirs(opts.screenshots, exist_ok=True)
    one(d, '.panel[data-panel="1"]').screenshot(os.path.join(opts.screenshots, name))


def check_browser_lock(opts):
    d = browser(opts)
    try:
        with Server(opts, opts.lock, "examples/lock") as s:
            d.get(s.url)
            wait_for("the lock's control, disabled",
                     lambda: one(d, '.control[data-control="1"]').get_attribute("data-enabled") == "false")
            check(badge(d) == "enum_unknown", "the panel file's state is not shown")
            check(not one(d, '.control[data-control="1"] .press').is_enabled(), "a disabled control can be pressed")
            shot(d, opts, "lock-unconfigured.png")
            colours = {}
            one(d, "#instance-name").send_keys("main")
            one(d, "#instance-device").send_keys("12")
            one(d, "#instance-add").click()
            wait_for("the instance in the table", lambda: "main" in one(d, "#instances").text)
            typed(d, "script-text", "instance=main", "script-send")
            log_has(d, "SD 'main'")
            typed(d, "script-text", "index=5", "script-send")
            wait_for("the control enabled",
                     lambda: one(d, '.control[data-control="1"]').get_attribute("data-enabled") == "true")
            wait_state(d, "enum_unknown")
            log_has(d, "IR 12 5 5")
            colours["enum_unknown"] = one(d, ".state").value_of_css_property("background-color")
            shot(d, opts, "lock-enum_unknown.png")
            one(d, "#slot-device").send_keys("12")
            one(d, "#slot-index").send_keys("5")
            one(d, "#slot-value").send_keys("1")
            one(d, "#slot-change").click()
            wait_state(d, "dest_locked")
            check("Locked by this panel" in one(d, '.control[data-control="1"]').text,
                  "the panel file's label is not shown: %r" % one(d, '.control[data-control="1"]').text)
            colours["dest_locked"] = one(d, ".state").value_of_css_property("background-color")
            shot(d, opts, "lock-dest_locked.png")
            one(d, '.control[data-control="1"] .press').click()
            log_has(d, "IW 12 '0' 5 0")
            wait_state(d, "dest_unlocked")
            colours["dest_unlocked"] = one(d, ".state").value_of_css_property("background-color")
            shot(d, opts, "lock-dest_unlocked.png")
            check(len(set(colours.values())) == 3, "the states do not look different: %r" % colours)
            # examples/lock/p1.vorn_ui gives dest_locked its colour and label.
            check(colours["dest_locked"] in ("rgb(198, 40, 40)", "rgba(198, 40, 40, 1)"),
                  "dest_locked is not the panel file's #c62828: %r" % colours)
            check(wait_for("the slot's value", lambda: one(d, 'tr[data-slot="12.5"] input').get_attribute("value") == "0"),
                  "the slot does not show 0")
            if opts.screenshots:
                d.save_screenshot(os.path.join(opts.screenshots, "lock-page.png"))
            # Save from the page, and play it.
            one(d, "#save-scenario").click()
            saved = wait_for("the downloaded scenario", lambda: [f for f in os.listdir(d.downloads)
                                                                 if f.endswith(".scenario")], timeout=60)
            path = os.path.join(d.downloads, saved[0])
            wait_for("the download to finish", lambda: os.path.getsize(path) > 0 and
                     not any(f.endswith(".crdownload") for f in os.listdir(d.downloads)))
            with open(path, encoding="utf-8") as f:
                text = f.read()
            check("press 1\nexpect IW 12 '0' 5 0\n" in text, text)
            out = play(opts, text, "browser-lock.scenario", "examples/lock", opts.lock)
            check("passed" in out, out)
            check(s.stop() == 0, "serve did not end with 0")
    finally:
        close_browser(d)


def check_browser_crash(opts):
    module = os.path.join(opts.serve_components, "crashing_alarm.so")
    d = browser(opts)
    try:
        with Server(opts, module, "examples/alarm_panel") as s:
            d.get(s.url)
            one(d, '.control[data-control="alm_1"]')
            typed(d, "script-text", "raise=alm_1", "script-send")
            wait_for("alm_1 raised", lambda: one(d, '.control[data-control="alm_1"] .state').get_attribute(
                "data-state") == "raised")
            typed(d, "script-text", "crash", "script-send")
            banner = wait_for("the crash banner", lambda: (lambda b: b if b.is_displayed() else None)(one(d, "#banner")))
            check("The component crashed: the process ended with" in banner.text and "script \"crash\"" in banner.text,
                  banner.text)
            check(one(d, "#session-status").get_attribute("data-status") == "crashed", "the status does not say crashed")
            log_has(d, "crashed")
            check(not one(d, "#script-send").is_enabled(), "a crashed session takes commands")
            one(d, "#banner-restart").click()
            wait_for("the question before Start again", lambda: d.switch_to.alert).accept()
            wait_for("session 2 running", lambda: one(d, "#session-status").get_attribute("data-status") == "running"
                     and "session 2" in one(d, "#session-number").text)
            wait_for("the banner gone", lambda: not one(d, "#banner").is_displayed())
            wait_for("a fresh panel", lambda: one(d, '.control[data-control="alm_1"] .state').get_attribute(
                "data-state") == "")
            check(s.stop() == 0, "serve did not end with 0")
    finally:
        close_browser(d)


def check_browser_wine_lock(opts):
    check(opts.lock_dll, "give --lock-dll")
    d = browser(opts)
    try:
        # Wine's start, in the build's prefix, on a loaded machine: ample room.
        with Server(opts, opts.lock_dll, "examples/lock", start_timeout=300) as s:
            s.act({"do": "instance", "name": "main", "device": 12})
            s.act({"do": "script", "text": "instance=main"})
            s.act({"do": "script", "text": "index=5"})
            s.act({"do": "change", "device": 12, "index": 5, "value": "1"})
            d.get(s.url)
            wait_for("the DLL's control, enabled",
                     lambda: one(d, '.control[data-control="1"]').get_attribute("data-enabled") == "true")
            check(one(d, '.control[data-control="1"]').is_displayed(), "the DLL's control is not shown")
            wait_state(d, "dest_locked")
            one(d, '.control[data-control="1"] .press').click()
            log_has(d, "IW 12 '0' 5 0")
            wait_state(d, "dest_unlocked")
            check(s.stop() == 0, "serve did not end with 0")
    finally:
        close_browser(d)


def link(d):
    return one(d, "#link-status").get_attribute("data-link")


def lock_road(s):
    s.act({"do": "instance", "name": "main", "device": 12})
    s.act({"do": "script", "text": "instance=main"})
    s.act({"do": "script", "text": "index=5"})


def press_button(d):
    return one(d, '.control[data-control="1"] .press')


def check_browser_reconnect(opts):
    d = browser(opts)
    try:
        with Server(opts, opts.lock, "examples/lock") as s:
            lock_road(s)
            tabs = []
            for i in range(4):
                if i:
                    d.switch_to.new_window("tab")
                d.get(s.url)
                tabs.append(d.current_window_handle)
            # Each tab reloaded twice, quickly, in turn.
            for _ in range(2):
                for t in tabs:
                    d.switch_to.window(t)
                    d.refresh()
            for t in tabs:
                d.switch_to.window(t)
                wait_for("the tab live", lambda: link(d) == "live")
            s.act({"do": "change", "device": 12, "index": 5, "value": "1"})
            for t in tabs:
                d.switch_to.window(t)
                wait_state(d, "dest_locked")
                check(link(d) == "live", "a tab is not live after the reloads")
            # The server ends: every tab says so.
            port = s.port
            check(s.stop() == 0, "serve did not end with 0")
        for t in tabs:
            d.switch_to.window(t)
            wait_for("server ended", lambda: link(d) == "ended")
            check(one(d, "#link-status").text == "server ended", one(d, "#link-status").text)
            check(not press_button(d).is_enabled(), "a control can be pressed with no server")
        # Started again on the same port: the tabs reconnect, with its new
        # token, and a press from a page plays.
        with Server(opts, opts.lock, "examples/lock", port=port) as s:
            lock_road(s)
            for t in tabs:
                d.switch_to.window(t)
                wait_for("the tab live again", lambda: link(d) == "live", timeout=90)
            d.switch_to.window(tabs[0])
            wait_for("the control enabled", lambda: press_button(d).is_enabled())
            press_button(d).click()
            log_has(d, "IW 12 '1' 5 0")
            check(one(d, "#notice").is_displayed() is False and not by_css(d, ".field-notice"),
                  "the press was refused: %r" % [e.text for e in by_css(d, ".field-notice")])
            check("press 1" in s.scenario(), "the press from the page did not play")
            check(s.stop() == 0, "serve did not end with 0")
    finally:
        close_browser(d)


def focused(d):
    return d.execute_script("return document.activeElement")


def check_browser_keyboard(opts):
    from selenium.webdriver.common.keys import Keys
    d = browser(opts)
    try:
        with Server(opts, opts.lock, "examples/lock", "--timeout", "3") as s:
            d.get(s.url)
            wait_for("live", lambda: link(d) == "live")
            # The lock's road, by keyboard only: each field's Enter sends it.
            one(d, "#instance-name").send_keys("main", Keys.TAB, "12", Keys.ENTER)
            wait_for("the instance in the table", lambda: "main" in one(d, "#instances").text)
            one(d, "#script-text").send_keys("instance=main", Keys.ENTER)
            log_has(d, "SD 'main'")
            one(d, "#script-text").send_keys(Keys.CONTROL, "a")
            one(d, "#script-text").send_keys("index=5", Keys.ENTER)
            wait_for("the control enabled", lambda: press_button(d).is_enabled())
            one(d, "#slot-device").send_keys("12", Keys.TAB, "5", Keys.TAB, "0", Keys.ENTER)
            # Enter in the slot row's value changes the slot.
            value = one(d, 'tr[data-slot="12.5"] input')
            value.send_keys(Keys.CONTROL, "a")
            value.send_keys("1", Keys.ENTER)
            wait_state(d, "dest_locked")
            # Enter on the control, twice: the focus stays on it.
            press_button(d).send_keys(Keys.ENTER)
            log_has(d, "IW 12 '0' 5 0")
            wait_state(d, "dest_unlocked")
            check(focused(d) == press_button(d), "the focus left the control after Enter")
            focused(d).send_keys(Keys.ENTER)
            wait_for("a second press", lambda: s.scenario().count("\npress 1\n") == 2)
            # Typing in a slot row survives another tab's press, focus too.
            mine = d.current_window_handle
            value = one(d, 'tr[data-slot="12.5"] input')
            value.send_keys(Keys.CONTROL, "a")
            value.send_keys("12")
            d.switch_to.new_window("tab")
            d.get(s.url)
            wait_for("the other tab's control", lambda: press_button(d).is_enabled())
            steps = len(by_css(d, "#log li.event"))
            press_button(d).click()
            wait_for("the press in the other tab", lambda: len(by_css(d, "#log li.event")) > steps)
            d.close()
            d.switch_to.window(mine)
            wait_for("the press seen", lambda: s.scenario().count("\npress 1\n") == 3)
            log_has(d, "IW 12")
            value = one(d, 'tr[data-slot="12.5"] input')
            check(value.get_attribute("value") == "12", "the typed value became %r" % value.get_attribute("value"))
            check(focused(d) == value, "the focus left the slot row")
            value.send_keys(Keys.ENTER)
            wait_for("the typed value sent", lambda: "\nchange 12 5 12\n" in s.scenario())
            # Disabled is disabled: after Delete the control and the slot
            # rows cannot be used, and say so.
            one(d, "#delete-script").send_keys(Keys.ENTER)
            wait_for("no script", lambda: not press_button(d).is_enabled())
            word = one(d, '.control[data-control="1"] .enabled-word').text
            check(word != "enabled", "a control that cannot be pressed says %r" % word)
            one(d, "#create-script").send_keys(Keys.ENTER)
            wait_for("the script again", lambda: one(d, "#session-status").text == "running")
            check(s.stop() == 0, "serve did not end with 0")
        module = os.path.join(opts.serve_components, "crashing_alarm.so")
        with Server(opts, module, "examples/alarm_panel") as s:
            d.get(s.url)
            wait_for("live", lambda: link(d) == "live")
            s.act({"do": "change", "device": 3, "index": 1, "value": "x"})
            one(d, 'tr[data-slot="3.1"] .slot-set')
            typed(d, "script-text", "crash", "script-send")
            wait_for("crashed", lambda: one(d, "#session-status").get_attribute("data-status") == "crashed")
            for css in ['.control[data-control="alm_1"] .press', "#script-send", "#assert-state", "#delete-script",
                        'tr[data-slot="3.1"] .slot-set', 'tr[data-slot="3.1"] input']:
                check(not one(d, css).is_enabled(), "%s is enabled in a crashed session" % css)
            check(one(d, '.control[data-control="alm_1"] .enabled-word').text != "enabled",
                  "a control in a crashed session says enabled")
            check(s.stop() == 0, "serve did not end with 0")
        module = os.path.join(opts.components, "fault_hang_command.so")
        with Server(opts, module, "tests/scenarios/host/faults", "--timeout", "4") as s:
            d.get(s.url)
            wait_for("live", lambda: link(d) == "live")
            one(d, "#script-text").send_keys("go", Keys.ENTER)
            busy = wait_for("the call in progress", lambda: (lambda b: b.text if b.is_displayed() else None)(
                one(d, "#call-progress")), timeout=30)
            check("script go" in busy and "of its 4 s limit" in busy, busy)
            wait_for("timed out", lambda: one(d, "#session-status").get_attribute("data-status") == "timed out")
            check(not one(d, "#call-progress").is_displayed(), "the call still shows as in progress")
            check(s.stop() == 0, "serve did not end with 0")
    finally:
        close_browser(d)


def saved_file(d, before):
    def new():
        files = [f for f in os.listdir(d.downloads) if f.endswith(".scenario") and f not in before]
        if files and not any(f.endswith(".crdownload") for f in os.listdir(d.downloads)):
            return files[0]
        return None
    name = wait_for("the downloaded scenario", new)
    with open(os.path.join(d.downloads, name), encoding="utf-8") as f:
        return name, f.read()


def check_browser_assert(opts):
    d = browser(opts)
    module = os.path.join(opts.serve_components, "crashing_alarm.so")
    changed = os.path.join(opts.serve_components, "raise_another_alarm.so")
    try:
        with Server(opts, module, "examples/alarm_panel") as s:
            d.get(s.url)
            wait_for("live", lambda: link(d) == "live")
            typed(d, "script-text", "raise=alm_1", "script-send")
            wait_for("alm_1 raised", lambda: one(d, '.control[data-control="alm_1"] .state').get_attribute(
                "data-state") == "raised")
            one(d, "#assert-state").click()
            wait_for("the assertion recorded", lambda: "expect control 1 alm_1" in s.scenario())
            typed(d, "script-text", "count", "script-send")
            log_has(d, "count")
            one(d, "#save-scenario").click()
            name, text = saved_file(d, [])
            check(re.fullmatch(r"crashing_alarm-\d{8}-\d{6}\.scenario", name), "the saved file is named %r" % name)
            asserted = [l for l in text.splitlines() if l.startswith("expect control ") or l.startswith("expect panel ")]
            check(any("alm_1" in l and "alarm=raised" in l for l in asserted), text)
            check(text.count("expect panel 1 shown") == 2, "the final state is not asserted:\n" + text)
            play(opts, text, "asserted.scenario", "examples/alarm_panel", module)
            # The component changed to raise another alarm: the lines fail.
            out = play(opts, text, "asserted-changed.scenario", "examples/alarm_panel", changed, expect_code=1)
            check("expect control 1 alm_1" in out and "FAILED" in out, out)
            # Start again asks first when steps are not saved; a no keeps
            # the session.
            typed(d, "script-text", "count", "script-send")
            wait_for("a step after the save", lambda: s.scenario().count("\nscript count\n") == 2)
            one(d, "#restart-session").click()
            alert = wait_for("the question", lambda: d.switch_to.alert)
            check("unsaved" in alert.text or "Start again" in alert.text, alert.text)
            alert.dismiss()
            time.sleep(0.5)
            check("session 1" in one(d, "#session-number").text, "a dismissed Start again started again")
            one(d, "#restart-session").click()
            wait_for("the question", lambda: d.switch_to.alert).accept()
            wait_for("session 2", lambda: "session 2" in one(d, "#session-number").text)
            check(s.stop() == 0, "serve did not end with 0")
        # A fault: the header shows it, and so does the saved file's.
        module = os.path.join(opts.components, "fault_leak_press.so")
        with Server(opts, module, "tests/scenarios/host/faults") as s:
            d.get(s.url)
            wait_for("live", lambda: link(d) == "live")
            green = one(d, "#session-status").value_of_css_property("background-color")
            s.act({"do": "press", "control": "1"})
            s.act({"do": "delete"})
            pill = wait_for("the fault in the header", lambda: (lambda p: p if p.is_displayed() else None)(
                one(d, "#fault-status")))
            check(re.match(r"\d+ faults?", pill.text), pill.text)
            status = one(d, "#session-status")
            check(status.get_attribute("data-status") == "running" and status.get_attribute("data-faulted") is not None,
                  "the status pill does not mark the fault")
            check(status.value_of_css_property("background-color") != green,
                  "the status pill stays green after a fault")
            text = s.scenario()
            check(re.search(r"# The session had \d+ faults? \(the first: ", text), text)
            check(s.stop() == 0, "serve did not end with 0")
    finally:
        close_browser(d)


FAILING_LOCK = """# The lock, expecting the wrong state after the slot changes.
instance main 12
script instance=main
expect SD 'main'
expect none
script index=5
expect control 1 1 enabled statesheet=enum_unknown

change 12 5 1
expect control 1 1 statesheet=dest_unlocked
press 1
expect IW 12 '0' 5 0
"""


def check_browser_held(opts):
    d = browser(opts)
    try:
        with Server(opts, opts.lock, "examples/lock") as s:
            lock_road(s)
            s.act({"do": "change", "device": 12, "index": 5, "value": "1"})
            d.get(s.url)
            wait_state(d, "dest_locked")
            check(one(d, "#held-count").text == "none held", one(d, "#held-count").text)
            check(not by_css(d, "#held li"), "reports listed while none is held")
            # Held: the slot's changes wait, in order, and the panel does not move.
            s.act({"do": "line", "line": "hold"})
            s.act({"do": "change", "device": 12, "index": 5, "value": "1"})
            s.act({"do": "change", "device": 12, "index": 5, "value": "0"})
            wait_for("two held", lambda: one(d, "#held-count").text == "2 held")
            items = [i.text for i in by_css(d, "#held li")]
            check(len(items) == 2 and "device 12 slot 5" in items[0] and '"1"' in items[0] and '"0"' in items[1], items)
            held = s.state()["held"]
            check([(h["device"], h["index"], h["value"]) for h in held] == [(12, 5, "1"), (12, 5, "0")], held)
            wait_state(d, "dest_locked")
            check(one(d, "#deliver-held").is_enabled(), "Deliver is disabled in a running session")
            one(d, "#deliver-held").click()
            wait_for("none held after Deliver", lambda: one(d, "#held-count").text == "none held"
                     and not by_css(d, "#held li"))
            wait_state(d, "dest_unlocked")
            check(s.state()["held"] == [], "reports still held after deliver")
            # Holding ended with the deliver: a change goes out at once.
            s.act({"do": "change", "device": 12, "index": 5, "value": "1"})
            wait_state(d, "dest_locked")
            check(one(d, "#held-count").text == "none held", one(d, "#held-count").text)
            # No script: nothing to deliver to.
            s.act({"do": "delete"})
            wait_for("Deliver disabled without a script", lambda: not one(d, "#deliver-held").is_enabled())
            check(s.stop() == 0, "serve did not end with 0")
        # A panel folder without the lock's file: said in the header and in the panel area.
        empty = os.path.join(opts.work, "no-panels")
        os.makedirs(empty, exist_ok=True)
        with Server(opts, opts.lock, empty) as s:
            d.get(s.url)
            wait_for("live", lambda: link(d) == "live")
            missing = s.state()["missing_panels"]
            check(len(missing) == 1 and missing[0]["file"], missing)
            name = missing[0]["file"]
            pill = wait_for("the missing file in the header", lambda: (lambda p: p if p.is_displayed() else None)(
                one(d, "#missing-status")))
            check(pill.text == "no panel file " + name, pill.text)
            note = wait_for("the missing file in the panel area", lambda: (lambda p: p if p.is_displayed() else None)(
                one(d, "#missing-panels")))
            check("no panel file " + name in note.text, note.text)
            check(not one(d, "#no-panels").is_displayed(), "the page says no panel was shown")
            check(not by_css(d, ".control"), "controls shown for a missing panel file")
            check(s.stop() == 0, "serve did not end with 0")
    finally:
        close_browser(d)


def check_browser_scenario(opts):
    path = os.path.join(opts.work, "failing_lock.scenario")
    with open(path, "w", encoding="utf-8") as f:
        f.write(FAILING_LOCK)
    out = play(opts, FAILING_LOCK, "failing_lock.scenario", "examples/lock", opts.lock, expect_code=1)
    check(":10:" in out or "line 10" in out, "vorn-host does not fail on line 10:\n" + out)
    d = browser(opts)
    try:
        with Server(opts, opts.lock, "examples/lock") as s:
            d.get(s.url)
            wait_for("live", lambda: link(d) == "live")
            one(d, "#scenario-file").send_keys(os.path.abspath(path))
            wait_for("the scenario's lines", lambda: len(by_css(d, "#scenario-lines li")) >= 11)

            def at(line):
                return one(d, '#scenario-lines li[data-line="%d"]:not([data-kind="skip"])' % line)
            one(d, "#scenario-step").click()
            wait_for("line 2 played", lambda: at(2).get_attribute("data-status") == "played")
            check(at(3).get_attribute("data-next") == "true", "the next line is not line 3")
            # A breakpoint on line 9 (change): the run stops before it.
            at(9).find_element("css selector", ".lineno").click()
            one(d, "#scenario-run").click()
            wait_for("line 7 held", lambda: at(7).get_attribute("data-status") == "held")
            check(at(4).get_attribute("data-status") == "held" and at(5).get_attribute("data-status") == "held",
                  "the SD expectations are not shown held")
            check(at(9).get_attribute("data-status") == "" and at(9).get_attribute("data-next") == "true",
                  "the run did not stop at the breakpoint")
            check(badge(d) == "enum_unknown", "the panel does not show the stepped state")
            # On: the wrong expectation fails on its line, and the run stops.
            one(d, "#scenario-run").click()
            wait_for("line 10 failed", lambda: at(10).get_attribute("data-status") == "failed")
            detail = at(10).find_element("css selector", ".detail").text
            check("dest_locked" in detail, "the failure does not say what is shown: %r" % detail)
            check(at(11).get_attribute("data-status") == "", "the run went past the failure")
            check("1 failed" in one(d, "#scenario-summary").text, one(d, "#scenario-summary").text)
            wait_state(d, "dest_locked")
            # Run on to the end: the press plays and its expectation holds.
            one(d, "#scenario-run").click()
            wait_for("line 12 held", lambda: at(12).get_attribute("data-status") == "held")
            check("at the end" in one(d, "#scenario-summary").text, one(d, "#scenario-summary").text)
            if opts.screenshots:
                d.save_screenshot(os.path.join(opts.screenshots, "lock-scenario.png"))
            check(s.stop() == 0, "serve did not end with 0")
    finally:
        close_browser(d)


def check_browser_narrow(opts):
    d = browser(opts)
    try:
        d.set_window_size(400, 800)
        with Server(opts, opts.lock, "examples/lock") as s:
            lock_road(s)
            s.act({"do": "change", "device": 12, "index": 5, "value": "1"})
            d.get(s.url)
            wait_for("the control enabled", lambda: press_button(d).is_enabled())
            width = d.execute_script("return document.documentElement.clientWidth")
            check(d.execute_script("return document.documentElement.scrollWidth") <= width,
                  "the page is wider than 400 px")
            if opts.screenshots:
                d.save_screenshot(os.path.join(opts.screenshots, "lock-narrow.png"))
            press_button(d).click()
            entry = log_has(d, "IW 12 '0' 5 0")
            wait_state(d, "dest_unlocked")
            check(d.execute_script("return window.scrollY") == 0, "the page scrolled")
            seen = d.execute_script("""
                const items = [...document.querySelectorAll('#log li.event')];
                const last = items[items.length - 1].getBoundingClientRect();
                const button = document.querySelector('.control[data-control="1"] .press').getBoundingClientRect();
                return [last.top, last.bottom, button.top, window.innerHeight];""")
            check(seen[0] >= 0 and seen[0] < seen[3] and seen[2] >= 0,
                  "the press's result is not in view with its button: %r" % seen)
            header = d.execute_script("return document.querySelector('header').getBoundingClientRect().height")
            check(header < 160, "the header takes %d px" % header)
            if opts.screenshots:
                d.save_screenshot(os.path.join(opts.screenshots, "lock-narrow-pressed.png"))
            check(s.stop() == 0, "serve did not end with 0")
    finally:
        close_browser(d)


class Attacker(http.server.BaseHTTPRequestHandler):
    page = ""

    def do_GET(self):
        body = Attacker.page.encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def check_browser_cross_origin(opts):
    d = browser(opts)
    attacker = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Attacker)
    threading.Thread(target=attacker.serve_forever, daemon=True).start()
    try:
        with Server(opts, opts.lock, "examples/lock") as s:
            s.act({"do": "instance", "name": "main", "device": 12})
            s.act({"do": "script", "text": "instance=main"})
            s.act({"do": "script", "text": "index=5"})
            target = s.url + "api/action"
            Attacker.page = """<!doctype html><html><body><p id="done">no</p>
<form id="f" method="POST" action="%s" enctype="text/plain"><input name='{"do":"press","control":"1","x":"' value='"}'></form>
<iframe name="sink" id="sink"></iframe>
<script>
const results = [];
async function tryAll() {
  for (const mode of ["no-cors", "cors"]) {
    for (const type of ["text/plain", "application/json"]) {
      try {
        await fetch(%s, {method: "POST", mode: mode, credentials: "include",
          headers: {"Content-Type": type}, body: JSON.stringify({do: "press", control: "1"})});
        results.push(mode + " " + type + ": sent");
      } catch (e) { results.push(mode + " " + type + ": " + e); }
    }
  }
  const f = document.getElementById("f");
  f.target = "sink";
  f.submit();
  setTimeout(() => { document.getElementById("done").textContent = results.join("; "); }, 1500);
}
tryAll();
</script></body></html>""" % (target, json.dumps(target))
            d.get("http://127.0.0.1:%d/" % attacker.server_address[1])
            wait_for("the other page's attempts", lambda: one(d, "#done").text != "no", timeout=60)
            time.sleep(0.5)
            text = s.scenario()
            check("press" not in text, "another page pressed the control:\n" + text)
            # The page itself still can.
            d.get(s.url)
            wait_for("the control enabled",
                     lambda: one(d, '.control[data-control="1"]').get_attribute("data-enabled") == "true")
            one(d, '.control[data-control="1"] .press').click()
            log_has(d, "IW 12 '1' 5 0")
            check(s.stop() == 0, "serve did not end with 0")
            refused = int(re.search(r"(\d+) requests refused", "".join(s.out)).group(1))
            check(refused >= 1, "no request was refused: %r" % s.out)
    finally:
        attacker.shutdown()
        close_browser(d)


CHECKS = {
    "roundtrip": check_roundtrip,
    "ledger": check_ledger,
    "guards": check_guards,
    "lifecycle": check_lifecycle,
    "crash": check_crash,
    "hang": check_hang,
    "helper": check_helper,
    "warnings": check_warnings,
    "wine-lock": check_wine_lock,
    "wine-start": check_wine_start,
    "browser-lock": check_browser_lock,
    "browser-crash": check_browser_crash,
    "browser-cross-origin": check_browser_cross_origin,
    "browser-wine-lock": check_browser_wine_lock,
    "browser-reconnect": check_browser_reconnect,
    "browser-keyboard": check_browser_keyboard,
    "browser-assert": check_browser_assert,
    "browser-narrow": check_browser_narrow,
    "browser-scenario": check_browser_scenario,
    "browser-held": check_browser_held,
    "slow-clients": check_slow_clients,
    "watch": check_watch,
    "broken-panel": check_broken_panel,
}


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("check", choices=sorted(CHECKS))
    p.add_argument("--host", required=True)
    p.add_argument("--lock", required=True)
    p.add_argument("--alarm", required=True)
    p.add_argument("--components", required=True)
    p.add_argument("--serve-components", required=True)
    p.add_argument("--work", required=True)
    p.add_argument("--lock-dll")
    p.add_argument("--slow-wine")
    p.add_argument("--screenshots")
    opts = p.parse_args()
    os.makedirs(opts.work, exist_ok=True)
    try:
        CHECKS[opts.check](opts)
    except Failure as e:
        print("FAILED: %s: %s" % (opts.check, e))
        return 1
    print("passed: %s" % opts.check)
    return 0


if __name__ == "__main__":
    sys.exit(main())
