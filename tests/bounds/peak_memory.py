#!/usr/bin/env python3
"""Runs a command and checks its peak resident memory, exit code and output.

peak_memory.py --limit-mb N [--max-output-kb K] [--exit CODE] [--match REGEX]...
               [--sparse PATH BYTES] [--fifo PATH] -- COMMAND...

--sparse makes PATH a sparse file of BYTES first, --fifo a FIFO (no writer).

The peak is the kernel's count for the finished child (getrusage of the
children), so a flood that is freed at once still counts; no time is
measured.
"""
import argparse
import os
import re
import resource
import subprocess
import sys


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--limit-mb", type=int, required=True)
    parser.add_argument("--max-output-kb", type=int, default=0)
    parser.add_argument("--exit", type=int, default=0)
    parser.add_argument("--match", action="append", default=[])
    parser.add_argument("--sparse", nargs=2, metavar=("PATH", "BYTES"))
    parser.add_argument("--fifo")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    if args.sparse:
        with open(args.sparse[0], "wb") as f:
            f.truncate(int(args.sparse[1]))
    if args.fifo:
        if os.path.lexists(args.fifo):
            os.remove(args.fifo)
        os.mkfifo(args.fifo)
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    output = run.stdout.decode("utf-8", "replace")
    peak_mb = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024.0
    problems = []
    if run.returncode != args.exit:
        problems.append("exit code %d, not %d" % (run.returncode, args.exit))
    if peak_mb > args.limit_mb:
        problems.append("peak memory %.0f MB, above %d MB" % (peak_mb, args.limit_mb))
    if args.max_output_kb and len(run.stdout) > args.max_output_kb * 1024:
        problems.append("%d bytes of output, above %d KiB" % (len(run.stdout), args.max_output_kb))
    for pattern in args.match:
        if not re.search(pattern, output):
            problems.append("no match for %r" % pattern)
    print("peak memory %.0f MB (limit %d MB), exit code %d, %d bytes of output" %
          (peak_mb, args.limit_mb, run.returncode, len(run.stdout)))
    if problems:
        sys.stdout.write(output[-4000:])
        for p in problems:
            print("FAILED: " + p)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
