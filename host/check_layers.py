#!/usr/bin/env python3
"""Holds vorn-host's folders to their layers (layers.txt).

  check_layers.py HOST_DIR

Fails (exit 1, one line for each break) when a file of src/FOLDER includes a
header of a folder that is not in a layer below FOLDER's, when a folder of
src/ is in no layer, or when the library of a folder in CMakeLists.txt
(vorn_host_library(FOLDER ... LINKS ...), or target_link_libraries of
vorn_host_FOLDER) links the library of a folder not below it. And the one
rule of the platform's own code: a test of the system (_WIN32, __linux__,
__unix__, __APPLE__) in a preprocessor line only in a file of one system,
named *_posix, *_win32 or *_msvc (msvc_* for a header of the MSVC ABI).
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"/]+)/[^"]*"', re.M)
LIBRARY = re.compile(r'\bvorn_host_([a-z_]+)\b')
SYSTEM_TEST = re.compile(r'^\s*#\s*(?:if|ifdef|ifndef|elif)\b[^\n]*\b(_WIN32|__linux__|__unix__|__APPLE__)\b', re.M)
SYSTEM_FILE = re.compile(r'(^msvc_.*|.*_(posix|win32|msvc))\.(h|cpp)$')


def read_layers(path):
    level = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            words = line.split("#", 1)[0].split()
            for folder in words:
                if folder in level:
                    raise SystemExit(f"{path}:{number}: {folder} is in two layers")
                level[folder] = number
    return level


def include_breaks(src, level):
    breaks = []
    for folder in sorted(os.listdir(src)):
        if not os.path.isdir(os.path.join(src, folder)):
            continue
        if folder not in level:
            breaks.append(f"src/{folder}/: a folder in no layer of layers.txt")
            continue
        for root, _, files in os.walk(os.path.join(src, folder)):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(root, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                shown = os.path.relpath(path, os.path.dirname(src))
                if not SYSTEM_FILE.match(name):
                    for match in SYSTEM_TEST.finditer(text):
                        line = text.count("\n", 0, match.start()) + 1
                        breaks.append(f"{shown}:{line}: tests {match.group(1)} outside a *_posix/*_win32 file")
                for match in INCLUDE.finditer(text):
                    used = match.group(1)
                    if used == folder or used not in level and not os.path.isdir(os.path.join(src, used)):
                        continue  # its own folder, or a path of no folder of src/
                    line = text.count("\n", 0, match.start()) + 1
                    if used not in level:
                        breaks.append(f"{shown}:{line}: includes {used}/, a folder in no layer")
                    elif level[used] >= level[folder]:
                        where = "its own layer" if level[used] == level[folder] else "a layer above"
                        breaks.append(f"{shown}:{line}: {folder}/ includes {used}/, of {where}")
    return breaks


def calls(text, command):
    """The argument lists of every call of command in a CMake text."""
    for match in re.finditer(r'\b' + command + r'\s*\(', text):
        depth, at = 1, match.end()
        while at < len(text) and depth:
            depth += {"(": 1, ")": -1}.get(text[at], 0)
            at += 1
        body = re.sub(r'#[^\n]*', '', text[match.end():at - 1])
        yield text.count("\n", 0, match.start()) + 1, body.split()


def link_breaks(cmake, level):
    breaks = []
    with open(cmake, encoding="utf-8") as f:
        text = f.read()
    links = []  # (line, folder, linked folders)
    for line, words in calls(text, "vorn_host_library"):
        if not words or words[0] == "folder":
            continue  # the function's own definition
        if "LINKS" in words:
            after = words[words.index("LINKS") + 1:]
            links.append((line, words[0], after))
    for line, words in calls(text, "target_link_libraries"):
        target = LIBRARY.fullmatch(words[0]) if words else None
        if target:
            links.append((line, target.group(1), words[1:]))
    for line, folder, linked in links:
        if folder not in level:
            continue  # not a folder's library (vorn_host_core gathers them all)
        for word in linked:
            used = LIBRARY.fullmatch(word)
            if not used or used.group(1) not in level or used.group(1) == folder:
                continue
            if level[used.group(1)] >= level[folder]:
                breaks.append(f"CMakeLists.txt:{line}: vorn_host_{folder} links {word}, of a layer not below it")
    return breaks


def main(argv):
    if len(argv) != 2:
        print("usage: check_layers.py HOST_DIR", file=sys.stderr)
        return 2
    host = argv[1]
    level = read_layers(os.path.join(host, "layers.txt"))
    breaks = include_breaks(os.path.join(host, "src"), level) + link_breaks(os.path.join(host, "CMakeLists.txt"), level)
    for line in breaks:
        print(line)
    folders = sum(1 for d in os.listdir(os.path.join(host, "src")) if os.path.isdir(os.path.join(host, "src", d)))
    print(f"{folders} folders on {len(set(level.values()))} layers: "
          + ("held" if not breaks else f"{len(breaks)} break" + ("" if len(breaks) == 1 else "s")))
    return 1 if breaks else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
