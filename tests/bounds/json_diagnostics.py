#!/usr/bin/env python3
"""Plays a module that writes 4 KiB of diagnostics before each of 2000 host
calls in one call, with a JSON report, and checks that the report holds all
of them under that call and ends with its verdict and summary.

json_diagnostics.py HOST MODULE SCENARIO REPORT
"""
import json
import subprocess
import sys


def main():
    host, module, scenario, report = sys.argv[1:5]
    run = subprocess.run([host, "-q", "--json", report, module, scenario], stdout=subprocess.PIPE)
    if run.returncode != 0:
        print("exit code %d" % run.returncode)
        return 1
    objects = [json.loads(line) for line in open(report, encoding="utf-8")]
    calls = [c for o in objects if o.get("type") == "event" for c in o.get("calls", [])]
    go = [c for c in calls if c.get("call") == 'kind 3 script "go"']
    problems = []
    if len(go) != 1:
        problems.append("%d calls of the script go" % len(go))
    else:
        text = go[0].get("diagnostics", "")
        if text != ("d" * 4095 + "\n") * 2000:
            problems.append("the diagnostics are %d bytes, not 2000 x 4096" % len(text))
        if len(go[0].get("commands", [])) != 2000:
            problems.append("%d commands, not 2000" % len(go[0].get("commands", [])))
    if [o.get("type") for o in objects[-2:]] != ["verdict", "summary"] or objects[-2].get("verdict") != "passed":
        problems.append("the report does not end with a passed verdict and its summary")
    for p in problems:
        print("FAILED: " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
