#!/usr/bin/env python3
"""Checks of vorn-host as a validator that look at whole runs from outside.

    validator_checks.py CHECK --host VORN_HOST --components DIR --lock LOCK_SO --work DIR

CHECK is one of:
  deterministic  the same seed gives the same transcript, in a child process or
                 in vorn-host's own; another seed another one
  replay         the scenario a failed random run saves plays the same fault
                 again (a broken promise, a crash, a leak) with the command
                 line written in it, from another folder, also pasted into
                 a shell with blanks and shell characters in every path
  reports        the JSON Lines and JUnit files of a run over a folder with a
                 crash, a failure and a random run parse and hold what it did;
                 a seed above 2^53 is also a text; a run of 0 events
  prompt         the prompt at a pseudo-terminal: help, lines, the panel after
                 each event, errors, quit
  hostile        components that attack the host: one that closes its
                 descriptors and hangs, one that forks a helper; the run ends
                 within its time limit, with every report written
  in_process     --in-process: a component that calls exit or quick_exit, or
                 overruns --timeout, gets its verdict with every report
                 written; one that crashes leaves its standard error of the
                 call and the call's name; the prompt ends with the code
  host_time      the time limit is the component's own: a call that waits
                 while the host reads a 200 000-control panel file eight
                 times holds under a 1 s limit, in a child process and in
                 vorn-host's own; a call that works 1.5 s itself times out
  ci             what a CI job meets: reports that are well-formed and written or
                 refused loudly, reports for runs that stop before they play,
                 one file named twice (also through a dangling link, or -
                 twice), a stale replay, --json -
  conventions    --version, - as a scenario, every error of a file with a
                 suggestion, modules and scenarios swapped, a byte-order mark,
                 --list and --only, -q with show, the wording of a random run
  strict         --strict: each warning fails an otherwise clean run with code 9
  progress       the progress line of a long random run: at a terminal only
  shrink         a failed random run's replay reduced to the steps that fail the
                 same way: a crash planted behind a sequence of notifications
                 saved in at most 8 steps that crash again; --no-shrink keeps
                 the whole script; a hang's reduction cut short by
                 --shrink-time and said so; a crash no script alone shows kept
                 whole; --save-failure keeps a file it did not write
  scenario_shrink a failed scenario file reduced the same way: the planted
                 crash behind 50 other steps saved in at most 8 that crash
                 again; a failed expectation kept with its event; --no-shrink;
                 of several failures (scenarios and the random run) the first
                 is saved; a run that passes removes it
Run from the project's folder (paths in transcripts are relative to it).
"""

import argparse
import json
import os
import pty
import re
import select
import shlex
import shutil
import subprocess
import sys
import time
import xml.etree.ElementTree as ElementTree


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def run(args, expect_code=None, timeout=120, stdin_text=None, cwd=None, shell=False):
    done = subprocess.run(args, stdin=subprocess.DEVNULL if stdin_text is None else None, input=stdin_text,
                          capture_output=True, text=True, errors="replace", timeout=timeout, cwd=cwd, shell=shell)
    if expect_code is not None and done.returncode != expect_code:
        raise Failure("%s\nexited %d, expected %d\n--- stdout\n%s\n--- stderr\n%s" %
                      (args if shell else " ".join(args), done.returncode, expect_code, done.stdout[-4000:],
                       done.stderr[-4000:]))
    return done


def component(opts, name):
    return os.path.join(opts.components, name + ".so")


def check_deterministic(opts):
    if not opts.lock:
        print("no lock module: skipped")
        return
    base = [opts.host, "--random", "3000", "--panels", "examples/lock", opts.lock]
    first = run(base + ["--seed", "9"], 0).stdout
    again = run(base + ["--seed", "9"], 0).stdout
    check(first == again, "the same seed gave two transcripts")
    check(first.count("\n") > 10000, "the transcript is too short to show anything")
    own = run(base + ["--seed", "9", "--in-process"], 0).stdout
    check(own == first, "the run in vorn-host's own process differs from the one in a child")
    other = run(base + ["--seed", "10"], 0).stdout
    check(other != first, "another seed gave the same transcript")
    check("random seed 9: passed (3000 events, ledger clean, lock promise kept)" in first, "the run did not pass")


def saved_fault(stdout, pattern):
    found = re.search(pattern, stdout)
    check(found, "no match for %r in:\n%s" % (pattern, stdout[-3000:]))
    return found


def play_text(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            if line.startswith("# Play it with: "):
                return line[len("# Play it with: "):].strip()
    raise Failure("no '# Play it with:' line in " + path)


def play_line(path):
    return shlex.split(play_text(path))


def check_replay(opts):
    os.makedirs(opts.work, exist_ok=True)
    # Each replay plays from another folder than the run's: its command line
    # names everything by absolute path.
    elsewhere = os.path.join(opts.work, "elsewhere")
    os.makedirs(elsewhere, exist_ok=True)

    # A broken promise: the replay breaks it again, at its last event.
    replay = os.path.join(opts.work, "stale_index.scenario")
    module = component(opts, "false_lock_stale_index")
    out = run([opts.host, "--promise", "lock", "--random", "5000", "--seed", "3", "-q", "--save-failure", replay, module],
              1).stdout
    fault = saved_fault(out, r"random seed 3, event (\d+): the lock's promise: ([^\n]+)")
    check("replay: " + replay in out, "the transcript does not name the replay file")
    with open(replay, encoding="utf-8") as f:
        text = f.read()
    check("--seed 3" in text and "event %s" % fault.group(1) in text, "the replay does not name the seed and event")
    check(scenario_steps(replay)[0] == "create", "the replay does not start with its script's creation")
    again = run(play_line(replay) + ["-q"], 1, cwd=elsewhere).stdout
    check("the lock's promise: " + fault.group(2) in again, "the replay did not break the promise again:\n" + again)

    # A crash: the replay crashes in the same call.
    replay = os.path.join(opts.work, "crash.scenario")
    out = run([opts.host, "--random", "100", "--seed", "1", "-q", "--save-failure", replay,
               component(opts, "fault_crash_press")], 7).stdout
    crash = saved_fault(out, r"random seed 1: CRASHED: the process ended with ([^\n]+) during ([^\n]+)")
    again = run(play_line(replay) + ["-q"], 7, cwd=elsewhere).stdout
    check("CRASHED: the process ended with %s during %s" % (crash.group(1), crash.group(2)) in again,
          "the replay did not crash in the same call:\n" + again)

    # A leak: the replay leaks the same reply (found when its script is
    # deleted). The leak needs the panel: the replay finds it from any folder.
    leaked = "reply \"statesheet=enum_unknown\" to TG '1' '1' 'statesheet'"
    replay = os.path.join(opts.work, "leak.scenario")
    out = run([opts.host, "--random", "300", "--seed", "1", "-q", "--panels", "tests/scenarios/host/faults",
               "--save-failure", replay, component(opts, "fault_leak_press")], 1).stdout
    saved_fault(out, r"was not handed back by the end of its event")
    again = run(play_line(replay) + ["-q"], 1, cwd=elsewhere).stdout
    check(leaked in again and "was never handed back" in again, "the replay did not leak the reply:\n" + again)

    # Paths with blanks and shell characters: the line the transcript prints
    # and the one in the file, pasted into a POSIX shell in another folder,
    # play the same leak.
    odd = os.path.join(opts.work, "odd $HOME 'q' \"d\" & ;(x)")
    panels = os.path.join(odd, "panels `here`")
    os.makedirs(panels, exist_ok=True)
    shutil.copy("tests/scenarios/host/faults/p1.vorn_ui", panels)
    module = shutil.copy(component(opts, "fault_leak_press"), os.path.join(odd, "leak press.so"))
    replay = os.path.join(odd, "a replay*.scenario")
    out = run([opts.host, "--random", "300", "--seed", "1", "-q", "--panels", os.path.relpath(panels),
               "--save-failure", os.path.relpath(replay), os.path.relpath(module)], 1).stdout
    printed = saved_fault(out, r"replay: [^\n]* \(\d+ lines\), play it with ([^\n]+)\n").group(1)
    check(printed == play_text(replay), "the transcript and the file differ:\n%s\n%s" % (printed, play_text(replay)))
    check(play_line(replay)[-3:] == [os.path.realpath(panels), os.path.realpath(module), os.path.realpath(replay)],
          "the replay's command line: %r" % play_line(replay))
    again = run(printed + " -q", 1, cwd="/", shell=True).stdout
    check(leaked in again and "was never handed back" in again, "the pasted line did not leak the reply:\n" + again)


def check_reports(opts):
    os.makedirs(opts.work, exist_ok=True)
    json_file = os.path.join(opts.work, "run.jsonl")
    junit_file = os.path.join(opts.work, "run.xml")
    replay = os.path.join(opts.work, "reports_replay.scenario")
    run([opts.host, "--json", json_file, "--junit", junit_file, "--random", "100", "--seed", "1", "--save-failure",
         replay, component(opts, "fault_crash_press"), "tests/scenarios/host/crash"], 7)

    with open(json_file, encoding="utf-8") as f:
        objects = [json.loads(line) for line in f]
    check(objects[0]["type"] == "run", "the first object is not the run")
    check(objects[0]["isolation"] == "child process" and objects[0]["exports"] == ["load_vorn_client_script"],
          "the run object: %r" % objects[0])
    check(objects[0]["random"]["seed"] == 1, "the run object names no seed")
    check(objects[-1] == {"type": "summary", "passed": 1, "failed": 3, "exit_code": 7},
          "the summary: %r" % objects[-1])
    verdicts = {o["scenario"]: o for o in objects if o["type"] == "verdict"}
    names = [o["scenario"] for o in objects if o["type"] == "verdict"]
    check(names == ["tests/scenarios/host/crash/a_calm.scenario", "tests/scenarios/host/crash/b_press.scenario",
                    "tests/scenarios/host/crash/c_expect.scenario", "random seed 1"], "the verdicts: %r" % names)
    calm = verdicts["tests/scenarios/host/crash/a_calm.scenario"]
    check(calm["verdict"] == "passed" and calm["expectations"] == 1, "a_calm: %r" % calm)
    crashed = verdicts["tests/scenarios/host/crash/b_press.scenario"]
    check(crashed["verdict"] == "crashed" and crashed["error"].startswith("the process ended with"),
          "b_press: %r" % crashed)
    check(crashed["last_events"][-1] == "line 4: press 1", "b_press's last events: %r" % crashed["last_events"])
    failed = verdicts["tests/scenarios/host/crash/c_expect.scenario"]
    check(failed["verdict"] == "failed" and failed["failed_expectations"] == 1 and
          "expected CE '1' '1', but no further command was sent" in failed["problems"][0], "c_expect: %r" % failed)
    random_run = verdicts["random seed 1"]
    # The file holds the run's first failure, b_press's; the random run's
    # replay is not written over it.
    check(random_run["verdict"] == "crashed" and "replay" not in random_run, "the random run: %r" % random_run)
    # Its replay, printed and not written, is in the record all the same,
    # with how far it was reduced.
    scenario_text = random_run.get("replay_scenario", "")
    check(scenario_text.startswith("# Replay of vorn-host "),
          "the random run's replay_scenario: %r" % random_run)
    check("reduced" not in random_run or "# from %s that fail the same way" % random_run["reduced"] in scenario_text,
          "the random run's reduced: %r" % random_run)
    check(open(replay).read().startswith("# Replay of vorn-host on fault_crash_press.so: the scenario "
                                         "tests/scenarios/host/crash/b_press.scenario, which failed at\n"),
          "the first failure's replay:\n" + open(replay).read())

    def steps_of(scenario, kind):
        return [o for o in objects if o.get("scenario") == scenario and o["type"] == kind]

    number = [e for e in steps_of("tests/scenarios/host/crash/a_calm.scenario", "event") if e["step"] == "number 1"]
    check(number and number[0]["calls"][0]["kind"] == 4 and number[0]["calls"][0]["word"] == 1 and
          number[0]["calls"][0]["returned"] == "returned null", "a_calm's number event: %r" % number)
    press = [e for e in steps_of("tests/scenarios/host/crash/b_press.scenario", "event") if e["step"] == "press 1"]
    check(press and press[0]["calls"][0]["control"] == "1" and "returned" not in press[0]["calls"][0],
          "b_press's press, a call that never returned: %r" % press)
    create = [e for e in steps_of("tests/scenarios/host/crash/c_expect.scenario", "event") if e["step"] == "create"][0]
    ps = create["calls"][0]["commands"][0]
    check(ps["text"] == "PS '1' 'tests/scenarios/host/crash/p1.vorn_ui'" and ps["reply"] is None,
          "c_expect's PS: %r" % ps)
    held = [(o["step"], o["held"]) for o in steps_of("tests/scenarios/host/crash/c_expect.scenario", "expectation")]
    check(held == [("expect PS '1' '${panels}/p1.vorn_ui'", True), ("expect CE '1' '1'", False)],
          "c_expect's expectations: %r" % held)
    check(any(o.get("event") for o in steps_of("random seed 1", "event")), "the random run's events carry no number")

    suites = ElementTree.parse(junit_file).getroot()
    check(suites.tag == "testsuites", "no testsuites")
    suite = suites.find("testsuite")
    check(suite.get("tests") == "4" and suite.get("failures") == "1" and suite.get("errors") == "2",
          "the suite's counts: %r" % suite.attrib)
    cases = suite.findall("testcase")
    check([c.get("name") for c in cases] == names, "the test cases: %r" % [c.get("name") for c in cases])
    check(all(c.get("classname") == "vorn-host.fault_crash_press" for c in cases), "a test case's class name")
    check(cases[0].find("failure") is None and cases[0].find("error") is None, "a_calm is not clean")
    check(cases[1].find("error").get("type") == "crashed", "b_press is not an error of type crashed")
    check("press 1" in cases[1].find("error").text, "b_press's error does not show the last events")
    check(cases[2].find("failure").get("type") == "failed", "c_expect is not a failure")
    check(cases[3].find("error").get("type") == "crashed", "the random run is not a crash")

    # A seed above 2^53 is also a text (a JavaScript reader's numbers are
    # doubles); a run of 0 events counts its events like any random run.
    for seed in ("18446744073709551615", "9007199254740993", "0"):
        done = run([opts.host, "--json", "-", "--random", "0", "--seed", seed, component(opts, "fault_crash_press")], 0)
        objects = json_lines(done.stdout, True)
        random_run = objects[0]["random"]
        check(random_run.get("seed_text") == seed and random_run["seed"] == int(seed) and
              re.search(r'"seed":%s,"seed_text":"%s"' % (seed, seed), done.stdout.splitlines()[0]),
              "seed %s: %r" % (seed, objects[0]))
        verdict = [o for o in objects if o["type"] == "verdict"][0]
        check(verdict["events"] == 0, "--random 0, the verdict: %r" % verdict)
        check("-- random seed %s: passed (0 events, ledger clean)" % seed in done.stderr,
              "--random 0 --seed %s:\n%s" % (seed, done.stderr))


class terminal:
    """vorn-host at a pseudo-terminal."""

    def __init__(self, args):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.execv(args[0], args)
        self.seen = ""

    def until(self, marker, seconds=60):
        deadline = time.time() + seconds
        while marker not in self.seen:
            left = deadline - time.time()
            check(left > 0, "no %r from the prompt; it showed:\n%s" % (marker, self.seen[-3000:]))
            ready, _, _ = select.select([self.fd], [], [], left)
            if ready:
                try:
                    data = os.read(self.fd, 65536)
                except OSError:
                    data = b""
                check(data, "the prompt ended before %r; it showed:\n%s" % (marker, self.seen[-3000:]))
                self.seen += data.decode("utf-8", "replace").replace("\r\n", "\n")
        at = self.seen.index(marker) + len(marker)
        answer, self.seen = self.seen[:at], self.seen[at:]
        return answer

    def type(self, line, marker="vorn> "):
        os.write(self.fd, (line + "\n").encode())
        return self.until(marker)

    def finish(self):
        rest = ""
        while True:
            try:
                data = os.read(self.fd, 65536)
            except OSError:
                break
            if not data:
                break
            rest += data.decode("utf-8", "replace").replace("\r\n", "\n")
        _, status = os.waitpid(self.pid, 0)
        return self.seen + rest, os.waitstatus_to_exitcode(status)


def check_hostile(opts):
    os.makedirs(opts.work, exist_ok=True)
    junit_file = os.path.join(opts.work, "hostile.xml")
    json_file = os.path.join(opts.work, "hostile.jsonl")
    scenarios = ["tests/scenarios/host/faults/go.scenario", "tests/scenarios/host/faults/calm.scenario"]
    # Bounds far above a loaded machine's time and far below what a fault
    # takes: the component sleeps for ever, its helper 40 s.
    began = time.monotonic()
    done = run([opts.host, "--timeout", "2", "--junit", junit_file, "--json", json_file,
                component(opts, "hostile_close_and_sleep")] + scenarios, 8, timeout=60)
    check(time.monotonic() - began < 30, "the hanging component held vorn-host %.1f s" % (time.monotonic() - began))
    check(done.stdout.endswith("1 passed, 1 failed\n"), "no closing line: %r" % done.stdout[-200:])
    suite = ElementTree.parse(junit_file).getroot()
    check(suite.get("tests") == "2" and suite.get("errors") == "1", "the JUnit report: %r" % suite.attrib)
    with open(json_file, encoding="utf-8") as f:
        objects = [json.loads(line) for line in f]
    check(objects[-1] == {"type": "summary", "passed": 1, "failed": 1, "exit_code": 8},
          "the JSON summary: %r" % objects[-1])

    began = time.monotonic()
    run([opts.host, component(opts, "hostile_fork_helper")] + scenarios, 0, timeout=60)
    check(time.monotonic() - began < 30, "the forked helper held vorn-host %.1f s" % (time.monotonic() - began))

    # Forged vorn-host lines on the module's standard output and error: in a
    # CI log, where both streams are merged, none of them is a line of its
    # own; each report has them, quoted, under the call that wrote them.
    junit_file = os.path.join(opts.work, "forge_output.xml")
    json_file = os.path.join(opts.work, "forge_output.jsonl")
    flood = "tests/scenarios/host/faults/flood.scenario"
    done = subprocess.run([opts.host, "--junit", junit_file, "--json", json_file,
                           component(opts, "hostile_forge_output"), scenarios[0], flood, scenarios[1]],
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True, errors="replace", timeout=60)
    check(done.returncode == 0, "forge_output exited %d:\n%s" % (done.returncode, done.stdout[-4000:]))
    lines = done.stdout.splitlines()
    check(lines[-1] == "3 passed, 0 failed", "the closing line: %r" % lines[-1:])
    forged = [l for l in lines if l.startswith("-- forged") or l.startswith("7 passed")]
    check(not forged, "forged lines in the merged output: %r" % forged)
    objects = json_lines(json_file)
    check(objects[-1] == {"type": "summary", "passed": 3, "failed": 0, "exit_code": 0}, "the JSON summary: %r" % objects[-1])
    calls = [c for o in objects if o["type"] == "event" for c in o["calls"]]
    go = [c for c in calls if c["call"] == 'kind 3 script "go"']
    check(len(go) == 1 and go[0].get("stdout", "").startswith("-- forged.scenario: passed") and
          "(in a call)\n" in go[0]["stdout"], "the go call's stdout: %r" % go)
    factories = [c for c in calls if c.get("to") == "factory"]
    check(len(factories) == 3 and all(c.get("stderr", "").endswith("(loaded)\n") for c in factories),
          "the load-time stderr under the factory calls: %r" % factories)
    flooded = [c for c in calls if c["call"] == 'kind 3 script "flood"']
    check(len(flooded) == 1 and flooded[0].get("stdout_cut") == 4128768 and len(flooded[0]["stdout"]) == 65536,
          "the flood: %r" % [(c.get("stdout_cut"), len(c.get("stdout", ""))) for c in flooded])
    suite = xml_root(junit_file)
    outs = [e.text or "" for e in suite.iter("system-out")]
    check(len(outs) == 3 and all('!! stdout "-- forged.scenario: passed' in o for o in outs) and
          'kind 3 script "go"\n  !! stdout "-- forged' in outs[0], "the JUnit system-out: %r" % [o[:300] for o in outs])


def check_in_process(opts):
    os.makedirs(opts.work, exist_ok=True)
    press = "tests/scenarios/host/faults/press.scenario"
    go = "tests/scenarios/host/faults/go.scenario"
    calm = "tests/scenarios/host/faults/calm.scenario"
    # A component that ends the process or overruns its time: a verdict, the
    # reports written, the scenarios after it named as not played.
    cases = [
        ("fault_exit_press", [], press, 7, "CRASHED: the component called exit during kind 2 press \"1\"",
         '!! diagnostics "exit_press: calling exit\\n"'),
        ("fault_quick_exit_press", [], press, 7,
         "CRASHED: the component called quick_exit during kind 2 press \"1\"",
         '!! diagnostics "quick_exit_press: calling quick_exit\\n"'),
        ("fault_hang_command", ["--timeout", "0.5"], go, 8, "TIMED OUT: no return within 0.5 s from kind 3 script \"go\"",
         "line 2: script go"),
    ]
    for name, extra, scenario, code, verdict, shown in cases:
        junit_file = os.path.join(opts.work, name + ".in_process.xml")
        json_file = os.path.join(opts.work, name + ".in_process.jsonl")
        began = time.monotonic()
        done = run([opts.host, "--in-process", "--junit", junit_file, "--json", json_file] + extra +
                   [component(opts, name), scenario, calm], code, timeout=30)
        check(time.monotonic() - began < 10, "%s held vorn-host %.1f s" % (name, time.monotonic() - began))
        check(verdict in done.stdout and shown in done.stdout, "%s: no verdict %r or %r:\n%s" % (name, verdict, shown, done.stdout))
        check(done.stdout.endswith("0 passed, 1 failed\n"), "%s: no closing line: %r" % (name, done.stdout[-200:]))
        check("not played: 1 run after it" in done.stderr, "%s: the scenario not played is not named:\n%s" % (name, done.stderr))
        suite = ElementTree.parse(junit_file).getroot()
        check(suite.get("tests") == "1" and suite.get("errors") == "1", "%s: the JUnit report: %r" % (name, suite.attrib))
        with open(json_file, encoding="utf-8") as f:
            objects = [json.loads(line) for line in f]
        check(objects[0].get("isolation") == "in process" and objects[0].get("timeout") == (0.5 if extra else 10),
              "%s: the run record: %r" % (name, objects[0]))
        check(objects[-1] == {"type": "summary", "passed": 0, "failed": 1, "exit_code": code},
              "%s: the JSON summary: %r" % (name, objects[-1]))

    # A crash by a signal: what the component wrote in the call and the call
    # itself are shown before the signal ends vorn-host.
    done = run([opts.host, "--in-process", component(opts, "fault_crash_press"), press, calm], -11, timeout=30)
    check("crash_press: about to crash\n" in done.stderr, "the crashing call's standard error is lost:\n" + done.stderr)
    check('with SIGSEGV (signal 11) during kind 2 press "1"' in done.stderr, "the crash is not named:\n" + done.stderr)

    # At the prompt, a component that calls exit ends it with the crash's code.
    t = terminal([opts.host, "--panels", "tests/scenarios/host/faults", component(opts, "fault_exit_press")])
    t.until("vorn> ")
    os.write(t.fd, b"press 1\n")
    rest, code = t.finish()
    check("CRASHED: the component called exit during kind 2 press" in rest, "the prompt's verdict:\n" + rest)
    check(code == 7, "the prompt exited %d after the component called exit" % code)


def check_host_time(opts):
    folder = os.path.join(opts.work, "host_time")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "big.vorn_ui"), "w", encoding="utf-8") as f:
        f.write("title big\n")
        for i in range(200000):
            f.write("control c%d\n    text=%d\n" % (i, i))
    go = os.path.join(folder, "go.scenario")
    with open(go, "w", encoding="utf-8") as f:
        f.write("create\nscript go\nexpect result null\n")
    slow = os.path.join(folder, "slow.scenario")
    with open(slow, "w", encoding="utf-8") as f:
        f.write("create\nscript slow\n")
    patient = component(opts, "patient")
    for where in ([], ["--in-process"]):
        began = time.monotonic()
        done = run([opts.host] + where + ["-q", "--timeout", "1", "--panels", folder, patient, go], 0)
        took = time.monotonic() - began
        check("go.scenario: passed" in done.stdout, "%s: %s" % (where, done.stdout[-400:]))
        # Longer than the limit in all: the host's reading was not charged.
        check(took > 1.0, "%s: the run took %.2f s; the host's reading is too fast to show anything" % (where, took))
        done = run([opts.host] + where + ["-q", "--timeout", "1", "--panels", folder, patient, slow], 8)
        check('TIMED OUT: no return within 1 s from kind 3 script "slow"' in done.stdout + done.stderr,
              "%s: the component's own 1.5 s were not timed out:\n%s%s" % (where, done.stdout[-400:], done.stderr[-400:]))


def check_prompt(opts):
    if not opts.lock:
        print("no lock module: skipped")
        return
    # Without a terminal and without scenarios, the command line is wrong.
    done = run([opts.host, opts.lock], 2)
    check("give a scenario" in done.stderr, "no usage message without a terminal:\n" + done.stderr)

    t = terminal([opts.host, "--panels", "examples/lock", opts.lock])
    banner = t.until("vorn> ")
    check("type scenario lines" in banner, "no banner:\n" + banner)
    shown = t.type("help")
    for line in ("press CONTROL [MESSAGE|null]", "script TEXT|null", "expect XX ...", "quit"):
        check(line in shown, "help does not list %r:\n%s" % (line, shown))
    t.type("instance main 12")
    shown = t.type("script instance=main")
    check("-> SD 'main'" in shown and "<= \"12\"" in shown, "instance=main:\n" + shown)
    check("create (implied)" in shown and "| 1       | disabled" in shown, "no implied create or no panel:\n" + shown)
    shown = t.type("script index=5")
    check("-> IR 12 5 5" in shown and "statesheet | enum_unknown" in shown, "index=5:\n" + shown)
    shown = t.type("change 12 5 1")
    check("statesheet | dest_locked" in shown, "the change:\n" + shown)
    shown = t.type("press 1")
    check("-> IW 12 '0' 5 0" in shown, "the press:\n" + shown)
    shown = t.type("expect IW 12 '0' 5 0")
    check(re.search(r"expect IW 12 '0' 5 0 +ok", shown), "the expectation:\n" + shown)
    shown = t.type("prress 1")
    check("unknown line \"prress\"" in shown, "a wrong line:\n" + shown)
    shown = t.type("create")
    check("a script exists" in shown, "a second create:\n" + shown)
    os.write(t.fd, b"quit\n")
    rest, code = t.finish()
    check("-> AS" in rest and "passed (1 expectation held, ledger clean, lock promise kept)" in rest,
          "the end:\n" + rest)
    check(code == 0, "the prompt exited %d" % code)

def xml_root(path):
    """The report parsed by an XML parser: it must be well-formed XML 1.0."""
    try:
        return ElementTree.parse(path).getroot()
    except ElementTree.ParseError as error:
        with open(path, "rb") as f:
            raise Failure("%s is not well-formed XML: %s\n%r" % (path, error, f.read()[:3000]))


def json_lines(path_or_text, is_text=False):
    text = path_or_text
    if not is_text:
        with open(path_or_text, encoding="utf-8") as f:
            text = f.read()
    try:
        return [json.loads(line) for line in text.splitlines()]
    except ValueError as error:
        raise Failure("not JSON Lines (%s):\n%s" % (error, text[:3000]))


def write(path, data):
    with open(path, "wb") as f:
        f.write(data.encode("utf-8") if isinstance(data, str) else data)
    return path


def check_ci(opts):
    if not opts.lock:
        print("no lock module: skipped")
        return
    os.makedirs(opts.work, exist_ok=True)
    work = opts.work

    # Characters XML does not allow, carried from the component's texts into
    # the failure text, and the report still parses.
    odd = write(os.path.join(work, "odd_chars.scenario"),
                b"instance main 12\nscript instance=\xef\xbf\xbe\nexpect result \"\xef\xbf\xbf\x01\"\n"
                b"expect SD '\xef\xbf\xbe\xff'\n")
    junit = os.path.join(work, "odd_chars.xml")
    run([opts.host, "--junit", junit, opts.lock, odd], 1)
    failure = xml_root(junit).find("testsuite/testcase/failure")
    check(failure is not None and "\ufffd" in failure.text and "\ufffe" not in failure.text,
          "the odd characters' failure: %r" % (failure.text if failure is not None else None))

    # A report that cannot be written fails the run with a message, both kinds.
    for option in ("--json", "--junit"):
        done = run([opts.host, "-q", option, "/dev/full", opts.lock, "examples/lock/typical_road.scenario"], 2)
        check("cannot write the %s report /dev/full" % ("JSON" if option == "--json" else "JUnit") in done.stderr,
              "%s /dev/full: %s" % (option, done.stderr))

    # One file named by two outputs is refused, however it is spelled.
    same = os.path.join(work, "same.out")
    link = os.path.join(work, "same.link")
    write(same, "")
    if os.path.lexists(link):
        os.remove(link)
    os.symlink(os.path.abspath(same), link)
    spelled = os.path.join(work, ".", os.path.basename(same))
    # A dangling link names the file writing through it creates, through a
    # relative link and a link to a link too.
    absent = os.path.join(work, "absent.out")
    dangling = os.path.join(work, "dangling.link")
    chained = os.path.join(work, "chained.link")
    for path, target in ((absent, None), (dangling, os.path.basename(absent)), (chained, os.path.basename(dangling))):
        if os.path.lexists(path):
            os.remove(path)
        if target:
            os.symlink(target, path)
    for first, second in (("--json", "--junit"), ("--junit", "--save-failure"), ("--json", "--save-failure")):
        for a, b in ((same, same), (same, link), (same, spelled), (absent, dangling), (dangling, absent),
                     (chained, absent), (dangling, chained), ("-", "-")):
            done = run([opts.host, first, a, second, b, "--random", "10", opts.lock], 2)
            check("name the same file" in done.stderr, "%s %s %s %s was not refused: %s" % (first, a, second, b, done.stderr))
            check(not os.path.lexists(absent), "%s %s %s %s wrote %s" % (first, a, second, b, absent))
    done = run([opts.host, "--json", "examples/lock/typical_road.scenario", opts.lock, "examples/lock/typical_road.scenario"], 2)
    check("would overwrite the scenario" in done.stderr, "a report over a scenario: " + done.stderr)

    # A replay left by a failed run goes when the next run passes.
    stale = write(os.path.join(work, "stale_replay.scenario"),
                  "# Replay of vorn-host --random 9 --seed 2 on x.so (panels .):\ncreate\npress 1\n")
    done = run([opts.host, "-q", "--random", "50", "--seed", "1", "--panels", "examples/lock", "--save-failure", stale,
                opts.lock], 0)
    check(not os.path.exists(stale), "the stale replay is still there")
    check("removed " + stale in done.stdout, "the transcript does not say the replay went:\n" + done.stdout)

    # Runs that stop before they play: an error test case and a JSON record.
    bad = write(os.path.join(work, "two_errors.scenario"), "create\nprress 1\nnumber x\n")
    stops = [
        ([os.path.join(work, "no_such.so"), "examples/lock/typical_road.scenario"], 3, "cannot load"),
        ([component(opts, "fault_no_factory"), "examples/lock/typical_road.scenario"], 4, "no factory"),
        ([opts.lock, bad], 6, "malformed scenario"),
    ]
    for args, code, kind in stops:
        json_file = os.path.join(work, "stop%d.jsonl" % code)
        junit_file = os.path.join(work, "stop%d.xml" % code)
        run([opts.host, "--json", json_file, "--junit", junit_file] + args, code)
        objects = json_lines(json_file)
        check([o["type"] for o in objects] == ["run", "error", "summary"], "exit %d, JSON: %r" % (code, objects))
        check(objects[1]["kind"] == kind and objects[1]["exit_code"] == code and objects[2]["exit_code"] == code,
              "exit %d, JSON: %r" % (code, objects))
        error = xml_root(junit_file).find("testsuite/testcase/error")
        check(error is not None and error.get("type") == kind, "exit %d, no JUnit error of type %s" % (code, kind))
        if code == 6:
            check("two_errors.scenario:2: unknown line" in error.text and "two_errors.scenario:3:" in error.text,
                  "not every error of the scenario is in the report: %r" % error.text)

    # A random run that fails: its replay and the transcript's end in the
    # JUnit test case's system-out.
    junit_file = os.path.join(work, "random_fail.xml")
    run([opts.host, "-q", "--random", "300", "--seed", "1", "--panels", "tests/scenarios/host/faults", "--junit",
         junit_file, component(opts, "fault_leak_press")], 1)
    out = xml_root(junit_file).find("testsuite/testcase/system-out")
    check(out is not None and "# Replay of vorn-host --random 300 --seed 1" in out.text and
          "the transcript's last lines:" in out.text and "-> TG '1' '1' 'statesheet'" in out.text and
          "** FAULT random seed 1, event 5" in out.text, "the system-out: %r" % (out.text if out is not None else None))

    # --json -: standard output holds the JSON report alone, the transcript
    # goes to standard error.
    done = run([opts.host, "--json", "-", "--random", "200", "--seed", "3", "--panels", "examples/lock", opts.lock,
                "examples/lock/typical_road.scenario"], 0)
    objects = json_lines(done.stdout, True)
    check(objects[0]["type"] == "run" and objects[-1] == {"type": "summary", "passed": 2, "failed": 0, "exit_code": 0},
          "--json -: %r ... %r" % (objects[0], objects[-1]))
    check("-- random seed 3: passed (200 events" in done.stderr and "2 passed, 0 failed" in done.stderr,
          "--json -: the transcript is not on standard error:\n" + done.stderr[-2000:])


def check_conventions(opts):
    if not opts.lock:
        print("no lock module: skipped")
        return
    os.makedirs(opts.work, exist_ok=True)
    work = opts.work

    done = run([opts.host, "--version"], 0)
    check(re.fullmatch(r"vorn-host \d+\.\d+\.\d+\n", done.stdout), "--version: %r" % done.stdout)

    # - as a scenario: a here-document drives the lock; a byte-order mark is skipped.
    road = "\ufeffinstance main 12\nscript instance=main\nexpect SD 'main'\nexpect result null\n"
    done = run([opts.host, "-q", opts.lock, "-"], 0, stdin_text=road)
    check("-- -: passed (2 expectations held" in done.stdout, "a scenario on standard input:\n" + done.stdout)

    # Every error of the file, each with its line, and a suggestion for a near word.
    done = run([opts.host, opts.lock, "-"], 6, stdin_text="create\nprress 1\nnumber x\nscrip go\n")
    for line in ('vorn-host: -:2: unknown line "prress" (did you mean `press`?)',
                 "vorn-host: -:3: a number must be a 32-bit integer",
                 'vorn-host: -:4: unknown line "scrip" (did you mean `script`?)'):
        check(line in done.stderr, "missing %r in:\n%s" % (line, done.stderr))

    # MODULE and SCENARIO swapped.
    done = run([opts.host, "examples/lock/typical_road.scenario", opts.lock], 6)
    check("it is an ELF module (the module comes first" in done.stderr, "swapped: " + done.stderr)

    # --list names what a run would play; --only picks by file name and says what it matched.
    done = run([opts.host, "--list", "--random", "10", "--seed", "4", opts.lock, "tests/scenarios/lock"], 0)
    listed = done.stdout.splitlines()
    files = sorted(f for f in os.listdir("tests/scenarios/lock") if f.endswith(".scenario"))
    check(listed[:len(files)] == ["tests/scenarios/lock/" + f for f in files] and listed[len(files)] ==
          "random seed 4, 10 events", "--list: %r" % listed)
    picked = [f for f in files if f.startswith("d")]
    check(picked, "no lock scenario starts with d")
    done = run([opts.host, "-q", "--only", "d*", opts.lock, "tests/scenarios/lock"], 0)
    check("--only d*: %d of %d scenarios" % (len(picked), len(files)) in done.stderr, "--only: " + done.stderr)
    check(done.stdout.count("\n== ") + done.stdout.startswith("== ") == len(picked), "--only played:\n" + done.stdout)
    done = run([opts.host, "--only", "nothing*", opts.lock, "tests/scenarios/lock"], 6)
    check("matches none of the %d scenarios" % len(files) in done.stderr, "--only without a match: " + done.stderr)

    # -q: a show line prints with what it shows, and an absent panel says why.
    done = run([opts.host, "-q", "--panels", work, opts.lock, "-"], 0, stdin_text="create\nshow 1\nshow\n")
    check(re.search(r"\n +2  show 1\n +panel \"1\" is not shown \(no panel file [^\n]*p1.vorn_ui\)\n +3  show\n",
                    done.stdout), "-q show:\n" + done.stdout)

    # A random run that fails counts its events as its positions do, and
    # names event numbers as events.
    done = run([opts.host, "-q", "--random", "300", "--seed", "1", "--panels", "tests/scenarios/host/faults",
                component(opts, "fault_leak_press")], 1)
    fault = saved_fault(done.stdout, r"\*\* FAULT random seed 1, event (\d+): ")
    check("FAILED (1 fault in %s events)" % fault.group(1) in done.stdout, "the count:\n" + done.stdout)
    check("(line " not in done.stdout, "a random run says line:\n" + done.stdout)


def crafted(opts, name, *changes):
    """A DLL made from tests/host/fixtures/lock.dll by craft_dll.py, in the work folder."""
    path = os.path.join(opts.work, "crafted", name)
    here = os.path.dirname(os.path.abspath(__file__))
    run([sys.executable, os.path.join(here, "craft_dll.py"), os.path.join(here, "fixtures", "lock.dll"), path] +
        list(changes), 0)
    return path


def check_strict(opts):
    if not opts.lock:
        print("no lock module: skipped")
        return
    os.makedirs(opts.work, exist_ok=True)
    road = ["examples/lock/typical_road.scenario"]
    no_panels = os.path.join(opts.work, "no_panels_here")
    missing_panel = write(os.path.join(opts.work, "missing_panel.scenario"), "create\n")
    cases = [
        # (what, arguments, warning on standard error)
        ("extra exports", [component(opts, "fault_extra_export"), "tests/scenarios/host/faults/calm.scenario"],
         "exports more than load_vorn_client_script: vorn_debug_dump"),
        ("a missing panel folder", ["--panels", no_panels, opts.lock, "-"], "--panels %s is not a folder" % no_panels),
        ("a missing panel file", [opts.lock, missing_panel], "no panel file %s/p1.vorn_ui" % opts.work),
        ("the C++ runtime", [component(opts, "puppet"), "tests/scenarios/host/puppet/kinds.scenario"],
         "needs the C++ runtime"),
        ("--info on a file it cannot read", ["--info", os.path.join(opts.work, "no_such.so")], "--info: cannot read"),
        # DLLs made from the lock's (tests/host/fixtures/lock.dll), read and never loaded.
        ("a DLL that imports the C++ runtime", ["--info", crafted(opts, "msvcp.dll", "--import-name", "vorn_string.dll",
                                                                   "msvcp140.dll")],
         "module %s needs the C++ runtime, which a panel host does not provide (it imports msvcp140.dll)"
         % os.path.join(opts.work, "crafted", "msvcp.dll")),
        ("a DLL with a damaged export table", ["--info", crafted(opts, "exports.dll", "--export-rva", "0x7fff0000")],
         "is damaged: a PE file whose export table lies outside it"),
    ]
    for what, args, warning in cases:
        plain = run([opts.host, "-q"] + args, 0, stdin_text="create\n")
        check(warning in plain.stderr or what == "a missing panel file", "%s: no warning %r:\n%s" % (what, warning, plain.stderr))
        junit = os.path.join(opts.work, "strict.xml")
        strict = run([opts.host, "-q", "--strict", "--junit", junit] + args, 9, stdin_text="create\n")
        check(warning in strict.stderr and "--strict: " in strict.stderr, "%s under --strict:\n%s" % (what, strict.stderr))
        error = xml_root(junit).find("testsuite/testcase/error[@type='warning']")
        check(error is not None and warning in error.text, "%s: no JUnit error for the warning" % what)
    # A resource directory whose size understates the tree is no damage:
    # Windows ignores the size; the version facts are read and --strict passes.
    understated = crafted(opts, "understated.dll", "--resource-size", "16")
    info = run([opts.host, "--strict", "--info", understated], 0)
    check(re.search(r"InternalName +lock\n", info.stdout) and "warning" not in info.stderr,
          "understated resources:\n%s%s" % (info.stdout, info.stderr))
    # A DLL built with the GNU ABI is refused before it loads, in one line.
    gnu = crafted(opts, "gnu.dll", "--import-name", "vorn_string.dll", "libstdc++-6.dll")
    refused = run([opts.host, gnu, "tests/scenarios/host/faults/go.scenario"], 3)
    check(refused.stderr == "vorn-host: cannot load module %s: built with the GNU ABI (MinGW g++: it imports "
          "libstdc++-6.dll); a panel host is built with Visual Studio and calls its component by the MSVC ABI\n" % gnu,
          "GNU ABI:\n%s" % refused.stderr)
    # Clean: --strict changes nothing; a failure keeps its own code.
    run([opts.host, "-q", "--strict", "--panels", "examples/lock", opts.lock] + road, 0)
    run([opts.host, "-q", "--strict", component(opts, "fault_leak_press"), "tests/scenarios/host/faults/press.scenario"], 1)


def check_progress(opts):
    if not opts.lock:
        print("no lock module: skipped")
        return
    # --progress-every 0: the line is redrawn at every 256th event, where the
    # clock is read, so a short run shows it however fast the machine is.
    args = [opts.host, "-q", "--random", "5000", "--seed", "2", "--progress-every", "0", "--panels", "examples/lock",
            opts.lock]
    t = terminal(args)
    seen, code = t.finish()
    check(code == 0, "the run at a terminal exited %d:\n%s" % (code, seen[-2000:]))
    lines = re.findall(r"\r\x1b\[Kvorn-host: random seed 2: (\d+) of 5000 events, (\d+) events/s, 0 faults", seen)
    counts = [int(n) for n, _ in lines]
    check(len(counts) > 1 and all(0 < n < 5000 for n in counts) and counts == sorted(set(counts)),
          "no progress line redrawn in place, counting up:\n%r" % seen[-2000:])
    check("\r\x1b[K-- random seed 2: passed" in seen or "\x1b[K-- random seed 2: passed" in seen,
          "the progress line was not erased before the verdict:\n%r" % seen[-500:])
    check(seen.count("\r\x1b[K") == len(counts) + 1, "a progress line left on the terminal:\n%r" % seen[-2000:])
    # In a pipe: none, on either stream.
    done = run(args, 0)
    check("events/s" not in done.stdout + done.stderr and "\x1b" not in done.stdout + done.stderr,
          "a progress line in a pipe:\n" + done.stderr[-2000:])
    # The option is checked like any other.
    done = run([opts.host, "--progress-every", "soon", opts.lock], 2)
    check("--progress-every needs a number of seconds" in done.stderr, done.stderr)


def scenario_steps(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return [line.rstrip("\n") for line in f if line.strip() and not line.startswith("#")]


def check_shrink(opts):
    os.makedirs(opts.work, exist_ok=True)
    elsewhere = os.path.join(opts.work, "elsewhere")
    os.makedirs(elsewhere, exist_ok=True)
    crash = component(opts, "fault_crash_sequence")
    # Seed 39 reaches the planted crash (number 5, a press, number 12 to one
    # script) at event 7752 of 20 000, in a script of 141 steps.
    run_args = [opts.host, "--random", "20000", "--seed", "39", "-q"]
    saved = os.path.join(opts.work, "shrunk.scenario")
    out = run(run_args + ["--save-failure", saved, crash], 7).stdout
    # (A sanitizer build's handler ends the process with a status, not the signal.)
    verdict = saved_fault(out, r"-- random seed 39: (CRASHED: the process ended with [^\n]+ during kind 4 number 12)\n").group(1)
    reduced = saved_fault(out, r"\n     reduced (\d+) steps to (\d+) \(\d+ candidates played\)\n")
    steps = scenario_steps(saved)
    check(len(steps) <= 8 and len(steps) == int(reduced.group(2)),
          "the saved replay has %d steps (the transcript says %s):\n%s" % (len(steps), reduced.group(2), "\n".join(steps)))
    check(steps[0] == "create" and "number 5" in steps and "number 12" in steps, "the replay: %r" % steps)
    with open(saved, encoding="utf-8") as f:
        header = f.read()
    check(header.startswith("# Replay of vorn-host --random 20000 --seed 39 ") and "event 7752: crashed" in header and
          "# Playing it gives: crashed (exit code 7)\n" in header and
          "reduced by delta debugging\n# from %s steps to %s that fail the same way" % reduced.groups() in header,
          "the replay's header:\n" + header)
    again = run(play_line(saved) + ["-q"], 7, cwd=elsewhere).stdout
    check(verdict in again, "the reduced replay did not crash the same way:\n" + again)

    # At a terminal the progress line counts the candidates, and is gone
    # before the transcript says how the reduction ended.
    seen, code = terminal(run_args + ["--progress-every", "0", crash]).finish()
    check(code == 7, "the run at a terminal exited %d:\n%s" % (code, seen[-2000:]))
    check(re.search(r"\r\x1b\[Kvorn-host: random seed 39: reducing 141 steps: \d+ left, \d+ candidates? played, \d+ of 30 s",
                    seen) and "\r\x1b[K     reduced 141 steps to " in seen.replace("\r\n", "\n"),
          "no progress line while reducing, or one left standing:\n%r" % seen[-3000:])

    # --no-shrink: the whole script, as many steps as the reduction began with.
    whole = os.path.join(opts.work, "whole.scenario")
    out = run(run_args + ["--no-shrink", "--save-failure", whole, crash], 7).stdout
    check("reduced" not in out and "(%s lines)" % reduced.group(1) in out, "--no-shrink:\n" + out)
    check(len(scenario_steps(whole)) == int(reduced.group(1)), "--no-shrink kept %d steps" % len(scenario_steps(whole)))

    # A hang reached the same way: each candidate that hangs takes --timeout,
    # so three of them outlast --shrink-time and the reduction is cut short;
    # the verdict and exit code stay the hang's.
    out = run(run_args + ["--timeout", "0.3", "--shrink-time", "0.5", component(opts, "fault_hang_sequence")], 8).stdout
    check("-- random seed 39: TIMED OUT: no return within 0.3 s from kind 4 number 12" in out and
          re.search(r"\n     (reduced 141 steps to \d+, |not reduced: )cut short by --shrink-time 0.5 \(\d+ candidates? played\)",
                    out), "the hang's reduction was not cut short:\n" + out)

    # A crash that needs what the module's earlier scripts did: its last
    # script alone, in a fresh child, does not crash, and the replay keeps it
    # whole, saying why.
    third = os.path.join(opts.work, "third.scenario")
    out = run([opts.host, "--random", "2000", "--seed", "1", "-q", "--save-failure", third,
               component(opts, "fault_crash_third")], 7).stdout
    kept = saved_fault(out, r"\n     not reduced: played alone in a fresh child, it did not fail the same way "
                            r"\(1 candidate played\); the replay keeps all (\d+) steps\n")
    check(len(scenario_steps(third)) == int(kept.group(1)) and
          "not reduced: played alone in a fresh child, it did not fail the same way" in open(third).read(),
          "the whole script is not the replay:\n" + open(third).read())

    # --save-failure after a run that passes: a file that is not a replay
    # vorn-host wrote stays, with a warning (a failure under --strict); one
    # that is goes.
    notes = write(os.path.join(opts.work, "notes.txt"), "my notes on the crash\n")
    passing = [opts.host, "--random", "20", "--seed", "1", "-q", "--save-failure", notes, component(opts, "fault_note_go")]
    done = run(passing, 0)
    check(open(notes).read() == "my notes on the crash\n", "the notes were changed")
    check("vorn-host: warning: --save-failure %s was kept: it is not a replay vorn-host wrote" % notes in done.stderr,
          "no warning for the notes kept:\n" + done.stderr)
    run(passing + ["--strict"], 9)
    check(os.path.exists(notes), "the notes are gone")
    done = run([opts.host, "--random", "20", "--seed", "1", "-q", "--save-failure", saved, component(opts, "fault_note_go")], 0)
    check(not os.path.exists(saved) and "removed " + saved in done.stdout, "the replay of the crash was not removed")


# The planted sequence (number 5, a press, number 12 to one script) behind
# setup lines, other events and expectations, over two scripts: the first
# has number 5 alone, the second the whole sequence among its other steps.
def sequence_scenario():
    lines = ["# number 5, a press, number 12 to the second script, among other steps",
             "instance main 12", "slot 12 1 0", "create", "number 5", "expect none", "delete", "create"]
    for i in range(1, 31):
        lines.append("number %d" % (i % 12 + 20))
        if i == 7:
            lines.append("number 5")
        if i == 13:
            lines += ["press 1", "expect none"]
        if i % 5 == 0:
            lines += ["slot 12 %d %d" % (i, i), "info 12 %d x" % i, "script index=%d" % i]
        if i == 24:
            lines.append("number 12")
    return "\n".join(lines + ["delete"]) + "\n"


def check_scenario_shrink(opts):
    work = os.path.join(opts.work, "scenario_shrink")
    elsewhere = os.path.join(work, "elsewhere")
    os.makedirs(elsewhere, exist_ok=True)
    shutil.copy("tests/scenarios/host/faults/p1.vorn_ui", work)
    crash = component(opts, "fault_crash_sequence")
    sequence = write(os.path.join(work, "sequence.scenario"), sequence_scenario())
    whole_steps = scenario_steps(sequence)
    crash_line = 1 + open(sequence).read().splitlines().index("number 12")
    # Room for a loaded machine: each candidate starts a child.
    base = [opts.host, "-q", "--shrink-time", "120"]

    # The crash: the verdict and exit code are the scenario's, the saved
    # scenario the few steps that crash the same way.
    saved = os.path.join(work, "crash.scenario")
    out = run(base + ["--save-failure", saved, crash, sequence], 7).stdout
    verdict = saved_fault(out, r"-- %s: (CRASHED: the process ended with [^\n]+ during kind 4 number 12)\n" %
                          re.escape(sequence)).group(1)
    reduced = saved_fault(out, r"\n     reduced (\d+) steps to (\d+) \(\d+ candidates played\)\n")
    steps = scenario_steps(saved)
    check(int(reduced.group(1)) == len(whole_steps) - 2 and len(steps) <= 8 and
          [s for s in steps if s.startswith(("number 5", "press", "number 12"))] == ["number 5", "press 1", "number 12"],
          "the saved scenario (the transcript says %s to %s):\n%s" % (reduced.group(1), reduced.group(2), "\n".join(steps)))
    header = open(saved).read()
    check(header.startswith("# Replay of vorn-host on fault_crash_sequence.so: the scenario %s, which failed at\n" % sequence)
          and "#   %s:%d: crashed: the process ended with " % (sequence, crash_line) in header and
          "# reduced by delta debugging from %s steps to %s that fail the same way" % reduced.groups() in header and
          "# Playing it gives: crashed (exit code 7)\n" in header, "the saved scenario's header:\n" + header)
    again = run(play_line(saved) + ["-q"], 7, cwd=elsewhere).stdout
    check(verdict in again, "the reduced scenario did not crash the same way:\n" + again)

    # At a terminal the progress line counts the candidates, and is gone
    # before the transcript says how the reduction ended.
    seen, code = terminal(base + ["--progress-every", "0", "--save-failure", saved, crash, sequence]).finish()
    check(code == 7, "the run at a terminal exited %d:\n%s" % (code, seen[-2000:]))
    check(re.search(r"\r\x1b\[Kvorn-host: %s: reducing %s steps: \d+ left, \d+ candidates? played, \d+ of 120 s" %
                    (re.escape(sequence), reduced.group(1)), seen) and
          "\r\x1b[K     reduced %s steps to " % reduced.group(1) in seen.replace("\r\n", "\n"),
          "no progress line while reducing, or one left standing:\n%r" % seen[-3000:])

    # --no-shrink: every step as written.
    whole = os.path.join(work, "whole.scenario")
    out = run(base + ["--no-shrink", "--save-failure", whole, crash, sequence], 7).stdout
    check("reduced" not in out and scenario_steps(whole) == whole_steps and "not reduced: --no-shrink" in open(whole).read(),
          "--no-shrink:\n" + out + open(whole).read())

    # A failed expectation: reduced to its event and itself; the verdict is
    # still the expectation's.
    note = write(os.path.join(work, "note.scenario"), "create\nnumber 1\nscript hello\nexpect none\npress 1\n"
                 "script go\nexpect no diag\nnumber 3\nscript bye\nexpect none\n")
    failed = "%s:7: expected no diagnostics, but the component wrote \"go: reached the script\\n\"" % note
    noted = os.path.join(work, "note_saved.scenario")
    out = run(base + ["--save-failure", noted, component(opts, "fault_note_go"), note], 1).stdout
    check("-- %s: FAILED (1 of 3 expectations failed, 0 faults)\n     %s\n     reduced 7 steps to 1 " % (note, failed) in out
          and scenario_steps(noted) == ["script go", "expect no diag"] and "#   %s\n" % failed in open(noted).read(),
          "the failed expectation's reduction:\n" + out + open(noted).read())
    again = run(play_line(noted) + ["-q"], 1, cwd=elsewhere).stdout
    check("expected no diagnostics, but the component wrote" in again, "the reduced scenario did not fail so:\n" + again)

    # Several failures in one run: the first is saved, the others say where
    # it is (the random run's replay is printed instead).
    expect = write(os.path.join(work, "expect.scenario"), "create\nscript hello\nexpect result nope\n")
    first = os.path.join(work, "first.scenario")
    out = run(base + ["--random", "20000", "--seed", "39", "--save-failure", first, crash, sequence, expect], 7).stdout
    taken = "     not saved: --save-failure %s holds the first failure of this run, %s's\n" % (first, sequence)
    check(out.count(taken) == 2 and "a replay (save it with --save-failure FILE):\n       # Replay of vorn-host --random" in out
          and re.search(r"\n       # Play it with: [^\n]+ THIS_FILE\n", out)
          and open(first).read().startswith("# Replay of vorn-host on fault_crash_sequence.so: the scenario %s," % sequence),
          "the first failure was not the one saved:\n" + out)

    # A random run that passes after a failed scenario leaves its replay.
    kept = os.path.join(work, "kept.scenario")
    run(base + ["--random", "20", "--seed", "1", "--save-failure", kept, component(opts, "fault_note_go"), note], 1)
    check(scenario_steps(kept) == ["script go", "expect no diag"], "the failed scenario's replay was not kept")

    # A run that passes removes it.
    calm = "tests/scenarios/host/faults/calm.scenario"
    done = run([opts.host, "-q", "--save-failure", first, crash, calm], 0)
    check(not os.path.exists(first) and "removed " + first in done.stdout, "the saved scenario was not removed:\n" + done.stdout)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("check", choices=["deterministic", "replay", "reports", "prompt", "hostile", "in_process",
                                          "host_time", "ci", "conventions", "strict", "progress", "shrink", "scenario_shrink"])
    parser.add_argument("--host", required=True)
    parser.add_argument("--components", required=True)
    parser.add_argument("--lock", default="")
    parser.add_argument("--work", required=True)
    opts = parser.parse_args()
    try:
        globals()["check_" + opts.check](opts)
    except Failure as failure:
        print("FAILED: %s" % failure)
        return 1
    print("%s: ok" % opts.check)
    return 0


if __name__ == "__main__":
    sys.exit(main())
