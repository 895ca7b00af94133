#!/usr/bin/env python3
"""Plays one component's ELF module and its Windows DLL in vorn-host with the
same arguments and checks that the runs agree: the same exit code and the
same transcript, once each module's path and file name are replaced by
MODULE (and Windows line ends by plain ones). On a difference it prints the
first differing lines of each.

  same_transcript.py --host vorn-host --elf lock.so --dll lock.dll
                     [--dll-host wine --dll-host vorn-host.exe] -- ARGS...

--dll-host, given once for each word, is the command that plays the DLL
(default: --host).

ARGS are vorn-host's arguments without the module; the module goes first
among the positional ones, as vorn-host takes it. Exit codes: 0 the runs
agree, 1 they differ, 2 usage, 3 a run could not be started or timed out."""
import argparse
import difflib
import os
import subprocess
import sys


def play(host, module, args, timeout):
    """host: the command, a list of words."""
    # Options first, then the module, then the scenarios.
    options, positional = [], []
    it = iter(args)
    for a in it:
        if a.startswith("-") and not positional:
            options.append(a)
            if a in ("--random", "--seed", "--panels", "--commands", "--timeout", "--promise", "--json",
                     "--junit", "--save-failure"):
                options.append(next(it))
        else:
            positional.append(a)
    command = host + options + [module] + positional
    try:
        run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    except (OSError, subprocess.TimeoutExpired) as e:
        print(f"same_transcript: cannot play {module}: {e}", file=sys.stderr)
        sys.exit(3)
    text = run.stdout.decode("utf-8", "replace").replace("\r\n", "\n")
    for name in (module, os.path.basename(module)):
        text = text.replace(name, "MODULE")
    return run.returncode, text, run.stderr.decode("utf-8", "replace")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--host", required=True)
    p.add_argument("--elf", required=True)
    p.add_argument("--dll", required=True)
    p.add_argument("--dll-host", action="append", default=[])
    p.add_argument("--timeout", type=float, default=600)
    p.add_argument("args", nargs=argparse.REMAINDER)
    o = p.parse_args()
    args = o.args[1:] if o.args[:1] == ["--"] else o.args
    if not args:
        p.error("give vorn-host's arguments after --")
    elf_code, elf_text, elf_err = play([o.host], o.elf, args, o.timeout)
    dll_code, dll_text, dll_err = play(o.dll_host or [o.host], o.dll, args, o.timeout)
    by = f" played by {' '.join(o.dll_host)}" if o.dll_host else ""
    lines = elf_text.count("\n")
    if elf_code == dll_code and elf_text == dll_text:
        print(f"same transcript: {os.path.basename(o.elf)} and {os.path.basename(o.dll)}{by}, "
              f"{lines} lines, exit code {elf_code}")
        return 0
    if elf_code != dll_code:
        print(f"exit codes differ: {elf_code} for {o.elf}, {dll_code} for {o.dll}")
    diff = list(difflib.unified_diff(elf_text.splitlines(), dll_text.splitlines(), o.elf, o.dll, lineterm="", n=2))
    print("\n".join(diff[:80]))
    if elf_err or dll_err:
        print(f"--- standard error of {o.elf}:\n{elf_err[-2000:]}--- standard error of {o.dll}:\n{dll_err[-2000:]}")
    print(f"transcripts differ: {os.path.basename(o.elf)} and {os.path.basename(o.dll)}{by}")
    return 1


if __name__ == "__main__":
    sys.exit(main())
