#!/usr/bin/env python3
"""Makes a damaged or odd DLL from a good one (a PE32 file), for the module checks.

    craft_dll.py IN OUT [--import-name OLD NEW] [--resource-size N] [--export-rva N]

--import-name     renames an imported DLL (NEW no longer than OLD)
--resource-size   sets the resource directory's size (Windows reads the tree and ignores it)
--export-rva      moves the export directory (to an address outside every section: damage)
Folders of OUT are made; --beside NAME copies the file NAME beside IN to beside OUT.
"""

import argparse
import os
import shutil
import struct


def directory_at(data, index):
    pe_at = struct.unpack_from("<I", data, 0x3C)[0]
    optional = pe_at + 24
    if struct.unpack_from("<H", data, optional)[0] != 0x10B:
        raise SystemExit("craft_dll.py: not a PE32 file")
    return optional + 96 + index * 8


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("input")
    parser.add_argument("output")
    parser.add_argument("--import-name", nargs=2)
    parser.add_argument("--resource-size", type=lambda t: int(t, 0))
    parser.add_argument("--export-rva", type=lambda t: int(t, 0))
    parser.add_argument("--beside", action="append", default=[])
    args = parser.parse_args()
    data = bytearray(open(args.input, "rb").read())
    if args.import_name:
        old, new = (n.encode() + b"\0" for n in args.import_name)
        at = data.find(old)
        if at < 0 or len(new) > len(old):
            raise SystemExit("craft_dll.py: no import %s to rename, or the new name is longer" % args.import_name[0])
        data[at:at + len(old)] = new + b"\0" * (len(old) - len(new))
    if args.resource_size is not None:
        struct.pack_into("<I", data, directory_at(data, 2) + 4, args.resource_size)
    if args.export_rva is not None:
        struct.pack_into("<I", data, directory_at(data, 0), args.export_rva)
    os.makedirs(os.path.dirname(os.path.abspath(args.output)), exist_ok=True)
    open(args.output, "wb").write(bytes(data))
    for name in args.beside:
        shutil.copyfile(os.path.join(os.path.dirname(args.input), name),
                        os.path.join(os.path.dirname(os.path.abspath(args.output)), name))


if __name__ == "__main__":
    main()
