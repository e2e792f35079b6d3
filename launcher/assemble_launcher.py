#!/usr/bin/env python3
"""Assembles the shipped launcher file from its three parts.

Layout: the launcher image, zero bytes up to 0x100000, the program file, zero
bytes up to 0x300000, the capture-driver installer. Nothing in the file
describes the parts; the launcher knows only the two offsets, so an image or a
program that does not fit before the next offset is an error, never a shift.
"""
import argparse
import os
import sys

PROGRAM_OFFSET = 0x100000
INSTALLER_OFFSET = 0x300000
LIMITS = (
    ("launcher image", PROGRAM_OFFSET,
     "0x100000 (1048576) bytes, the offset of the carried program"),
    ("program file", INSTALLER_OFFSET - PROGRAM_OFFSET,
     "0x200000 (2097152) bytes, so that it ends at or before the installer's offset 0x300000"),
)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def assemble(parts):
    """Returns the launcher file's bytes from (path, bytes) of the image, the
    program and the installer; raises ValueError naming a part that does not fit."""
    for (name, limit, reason), (path, data) in zip(LIMITS, parts):
        if len(data) > limit:
            raise ValueError(f"{name} {path} is {len(data)} bytes: it must not pass {reason}")
    image, program, installer = (data for _, data in parts)
    return b"".join((
        image, bytes(PROGRAM_OFFSET - len(image)),
        program, bytes(INSTALLER_OFFSET - PROGRAM_OFFSET - len(program)),
        installer,
    ))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("image")
    parser.add_argument("program")
    parser.add_argument("installer")
    parser.add_argument("output")
    parser.add_argument("--installer-note", default="",
                        help="said after the installer's size in the build output")
    args = parser.parse_args()

    parts = [(path, read(path)) for path in (args.image, args.program, args.installer)]
    try:
        data = assemble(parts)
    except ValueError as error:
        if os.path.exists(args.output):
            os.remove(args.output)
        print(f"error: cannot assemble {args.output}: {error}", file=sys.stderr)
        return 1

    temporary = args.output + ".part"
    with open(temporary, "wb") as f:
        f.write(data)
    os.replace(temporary, args.output)
    note = f" ({args.installer_note})" if args.installer_note else ""
    print(f"{os.path.basename(args.output)}: image {len(parts[0][1])} bytes, "
          f"program {len(parts[1][1])} bytes at 0x100000, "
          f"installer {len(parts[2][1])} bytes at 0x300000{note}; {len(data)} bytes in all")
    return 0


if __name__ == "__main__":
    sys.exit(main())
