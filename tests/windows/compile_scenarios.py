#!/usr/bin/env python3
"""Compiles scenario files into the step list the Windows test host plays.

    compile_scenarios.py --out FILE [--panels-text TEXT] SCENARIO...

The Windows test host has only the C runtime, so the scenario language is
read here: each scenario becomes its steps, one a line, with the implied
create and delete made explicit, ${panels} replaced, and the panel files the
scenario's folder holds carried along for the host's PS. A line is fields
separated by tabs; a field escapes backslash, tab, carriage return, line feed
and other control characters as \\\\, \\t, \\r, \\n and \\xHH, and the null
pointer is the field \\N.

A scenario the compiler cannot read stops it with the file, the line and what
was expected (exit 1). Setup, event and expectation lines are those of
vorn-host; `show` lines print nothing here and are left out.
"""
import argparse
import os
import re
import sys

NULL = object()
INT_RE = re.compile(r"^[+-]?[0-9]+$")


class ScenarioError(Exception):
    pass


def escape(value):
    if value is NULL:
        return "\\N"
    out = []
    for ch in value:
        code = ord(ch)
        if ch == "\\":
            out.append("\\\\")
        elif ch == "\t":
            out.append("\\t")
        elif ch == "\n":
            out.append("\\n")
        elif ch == "\r":
            out.append("\\r")
        elif code < 0x20 or code == 0x7F:
            out.append("\\x%02X" % code)
        else:
            out.append(ch)
    return "".join(out)


def read_quoted(text, pos):
    """Reads the double-quoted text at text[pos]; returns (value, end)."""
    assert text[pos] == '"'
    out = []
    i = pos + 1
    escapes = {"\\": "\\", '"': '"', "n": "\n", "r": "\r", "t": "\t", "0": "\0"}
    while i < len(text):
        ch = text[i]
        if ch == '"':
            return "".join(out), i + 1
        if ch == "\\":
            if i + 1 >= len(text):
                break
            nxt = text[i + 1]
            if nxt in escapes:
                out.append(escapes[nxt])
                i += 2
                continue
            if nxt == "x" and re.match(r"[0-9A-Fa-f]{2}", text[i + 2:i + 4]):
                out.append(chr(int(text[i + 2:i + 4], 16)))
                i += 4
                continue
            raise ScenarioError("unknown escape \\%s in a quoted text" % nxt)
        out.append(ch)
        i += 1
    raise ScenarioError("a quoted text is not closed")


class Cursor:
    def __init__(self, line):
        self.line = line
        self.pos = 0

    def skip(self):
        while self.pos < len(self.line) and self.line[self.pos] in " \t":
            self.pos += 1

    def at_end(self):
        self.skip()
        return self.pos >= len(self.line)

    def word(self, what=None):
        self.skip()
        if self.pos >= len(self.line):
            if what:
                raise ScenarioError("expected " + what)
            return None
        if self.line[self.pos] == '"':
            value, self.pos = read_quoted(self.line, self.pos)
            if self.pos < len(self.line) and self.line[self.pos] not in " \t":
                raise ScenarioError("a blank must follow a quoted text")
            return value
        end = self.pos
        while end < len(self.line) and self.line[end] not in " \t":
            end += 1
        value = self.line[self.pos:end]
        self.pos = end
        return value

    def number(self, what):
        value = self.word(what)
        if not INT_RE.match(value) or not -2**31 <= int(value) < 2**31:
            raise ScenarioError("%s must be a 32-bit integer, found \"%s\"" % (what, value))
        return str(int(value))

    def text(self, allow_null, what=None):
        self.skip()
        rest = self.line[self.pos:]
        self.pos = len(self.line)
        if what and rest == "":
            raise ScenarioError("expected " + what)
        if allow_null and rest == "null":
            return NULL
        if rest.startswith('"'):
            value, end = read_quoted(rest, 0)
            if rest[end:].strip(" \t"):
                raise ScenarioError("nothing may follow a quoted text")
            return value
        return rest

    def end(self):
        if not self.at_end():
            raise ScenarioError("unexpected \"%s\" at the end of the line" % self.line[self.pos:])


def parse_line(line):
    """Returns the step (a list of fields, verb first), or None for a line that plays nothing."""
    c = Cursor(line)
    keyword = c.word()
    if keyword == "instance":
        name = c.word("an instance name")
        reply = c.number("a device number")
        if not c.at_end():
            reply += " " + c.number("a second number")
        c.end()
        return ["instance", name, reply]
    if keyword in ("slot", "change", "info"):
        d = c.number("a device number")
        i = c.number("an index")
        return [keyword, d, i, c.text(False, "a value (write \"\" for the empty text)")]
    if keyword == "reply":
        c.skip()
        rest = line[c.pos:]
        if rest == "clear":
            return ["reply-clear"]
        once = "0"
        if rest.startswith("once "):
            once = "1"
            rest = rest[5:].lstrip(" \t")
        arrow = rest.find(" -> ")
        if arrow < 0:
            raise ScenarioError("expected reply [once] {pattern} -> {text|null}")
        pattern = rest[:arrow].rstrip(" \t")
        if not pattern:
            raise ScenarioError("the pattern is empty")
        return ["reply", once, pattern, Cursor(rest[arrow + 4:]).text(True)]
    if keyword in ("hold", "deliver", "create", "delete"):
        c.end()
        return [keyword]
    if keyword in ("script", "data", "extra"):
        return [keyword, c.text(True)]
    if keyword == "press":
        control = c.word("a control id")
        if c.at_end():
            return ["press", control]
        return ["press", control, c.text(True)]
    if keyword == "number":
        n = c.number("the data word")
        c.end()
        return ["number", n]
    if keyword == "raw":
        kind = c.number("a kind")
        if kind in ("1", "2", "5"):
            raise ScenarioError("raw kinds 1, 2 and 5 are refused (use info and press)")
        form = c.word()
        if form is None or form == "null":
            c.end()
            return ["raw", kind, "null"]
        if form == "word":
            n = c.number("the data word")
            c.end()
            return ["raw", kind, "word", n]
        if form == "text":
            return ["raw", kind, "text", c.text(False)]
        raise ScenarioError("expected null, word {N} or text {TEXT}, found \"%s\"" % form)
    if keyword == "expect":
        return parse_expect(c)
    if keyword == "show":
        return None
    raise ScenarioError("unknown line \"%s\"" % keyword)


def parse_expect(c):
    c.skip()
    rest = c.line[c.pos:]
    if rest.startswith('"') or re.match(r"^[A-Z][A-Z](\s|$)", rest):
        return ["expect-command", c.text(False, "a command text")]
    word = c.word("what to expect")
    if word == "none":
        c.end()
        return ["expect-none"]
    if word == "result":
        return ["expect-result", c.text(True, "a text or null")]
    if word == "diag":
        return ["expect-diag", c.text(False, "the diagnostic text")]
    if word == "no":
        if c.word() != "diag":
            raise ScenarioError("expected expect no diag")
        c.end()
        return ["expect-no-diag"]
    if word == "slot":
        d = c.number("a device number")
        i = c.number("an index")
        return ["expect-slot", d, i, c.text(True, "a value or null")]
    if word == "panel":
        panel = c.word("a panel id")
        state = c.word("shown or absent")
        if state not in ("shown", "absent"):
            raise ScenarioError("expected shown or absent")
        c.end()
        return ["expect-panel", panel, state]
    if word == "control":
        panel = c.word("a panel id")
        control = c.word("a control id")
        checks = []
        while not c.at_end():
            check = c.word()
            if check not in ("enabled", "disabled") and check.find("=") <= 0:
                raise ScenarioError("expected enabled, disabled or {property}={value}, found \"%s\"" % check)
            checks.append(check)
        if not checks:
            raise ScenarioError("expected at least one check: enabled, disabled or {property}={value}")
        return ["expect-control", panel, control] + checks
    raise ScenarioError("unknown expectation \"%s\"" % word)


SETUP = {"instance", "slot", "reply", "reply-clear", "hold"}
EVENTS = {"create", "delete", "script", "press", "change", "info", "number", "data", "extra", "raw",
          "deliver"}


def compile_scenario(path, panels_text):
    steps = []
    created = alive = False
    line_no = 0
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    if lines and lines[0].startswith("\ufeff"):
        lines[0] = lines[0][1:]
    for line_no, raw in enumerate(lines, 1):
        body = raw.strip(" \t\r")
        if not body or body.startswith("#"):
            continue
        body = body.replace("${panels}", panels_text)
        try:
            step = parse_line(body)
        except ScenarioError as e:
            raise ScenarioError("%s:%d: %s" % (path, line_no, e))
        if step is None:
            continue
        verb = step[0]
        if verb == "create":
            if alive:
                raise ScenarioError("%s:%d: create while a script exists (delete it first)" % (path, line_no))
            created = alive = True
            step.append(panels_text)
        elif verb == "delete":
            if not alive:
                raise ScenarioError("%s:%d: delete without a script" % (path, line_no))
            alive = False
        elif verb not in SETUP and not alive and (verb in EVENTS or not created):
            if created:
                raise ScenarioError("%s:%d: the script was deleted (add create)" % (path, line_no))
            steps.append((line_no, ["create", panels_text]))
            created = alive = True
        steps.append((line_no, step))
    if not created:
        steps.append((line_no, ["create", panels_text]))
    if alive or not created:
        steps.append((line_no, ["delete"]))
    return steps


def read_panel_file(path):
    """The controls of a panel file: [(id, enabled, [(name, value)...])]."""
    controls = []
    with open(path, encoding="utf-8") as f:
        for n, raw in enumerate(f.read().split("\n"), 1):
            line = raw.rstrip(" \t\r")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            if line[0] in " \t":
                if not controls:
                    raise ScenarioError("%s:%d: a property before any control" % (path, n))
                body = line.lstrip(" \t")
                eq = body.find("=")
                if eq <= 0:
                    raise ScenarioError("%s:%d: expected name=value" % (path, n))
                controls[-1][2].append((body[:eq], body[eq + 1:]))
                continue
            c = Cursor(line)
            word = c.word()
            if word == "title":
                c.text(False)
                continue
            if word == "state":
                continue  # a look for the live panel: nothing the component sees
            if word != "control":
                raise ScenarioError("%s:%d: expected title, control, state or an indented property" % (path, n))
            ident = c.word("a control id")
            state = c.word() or "enabled"
            if state not in ("enabled", "disabled"):
                raise ScenarioError("%s:%d: expected enabled or disabled" % (path, n))
            c.end()
            controls.append((ident, state == "enabled", []))
    return controls


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--out", required=True)
    parser.add_argument("--panels-text", default=None,
                        help="the panel directory text the factory gets (default: each scenario's folder)")
    parser.add_argument("scenarios", nargs="+")
    args = parser.parse_args()
    lines = []
    try:
        for path in args.scenarios:
            folder = os.path.dirname(path) or "."
            panels_text = args.panels_text if args.panels_text is not None else folder
            steps = compile_scenario(path, panels_text)
            lines.append(["scenario", path])
            for name in sorted(os.listdir(folder)):
                if name.endswith(".vorn_ui"):
                    lines.append(["panel-file", panels_text + "/" + name])
                    for ident, enabled, props in read_panel_file(os.path.join(folder, name)):
                        lines.append(["control", ident, "1" if enabled else "0"])
                        for prop, value in props:
                            lines.append(["property", prop, value])
            for line_no, step in steps:
                lines.append([str(line_no)] + step)
    except (ScenarioError, OSError, UnicodeDecodeError) as e:
        print("compile_scenarios.py: %s" % e, file=sys.stderr)
        return 1
    text = "".join("\t".join(escape(f) for f in fields) + "\n" for fields in lines)
    with open(args.out, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    print("compile_scenarios.py: %d scenarios, %d lines into %s" % (len(args.scenarios), len(lines), args.out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
