#!/usr/bin/env python3
"""Which loader wine-loader starts a program with, on each kind of machine:
stand-ins for Debian's two loaders say how they were started, and answer
--version as the 32-bit loader does where the kernel runs it, or fail as it
does where it cannot."""
import os
import stat
import struct
import subprocess
import tempfile
import unittest

LOADER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "wine-loader")

STAND_IN = """#!/bin/sh
[ "$1" = --version ] && exit {version_status}
echo "{bits} WINELOADER=${{WINELOADER:-}} $*"
"""

# machine: (32-bit loader there, it executes, QUILLAN_WINE_32BIT)
MACHINES = {
    "32-bit runs": (True, True, None),
    "32-bit held back": (True, True, "off"),
    "no IA-32 emulation": (True, False, None),
    "no wine32 package": (False, False, None),
}


def pe_file(path, machine):
    """The smallest file whose PE header names `machine`."""
    with open(path, "wb") as f:
        f.write(b"MZ" + bytes(0x3A) + struct.pack("<I", 0x40) + b"PE\0\0" + struct.pack("<H", machine))


class WineLoader(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.program64 = os.path.join(self.dir.name, "program64.exe")
        self.program32 = os.path.join(self.dir.name, "program32.exe")
        self.text = os.path.join(self.dir.name, "notes.txt")
        pe_file(self.program64, 0x8664)
        pe_file(self.program32, 0x14C)
        with open(self.text, "w") as f:
            f.write("not a program\n")

    def machine(self, name):
        present, executes, setting = MACHINES[name]
        loaders = os.path.join(self.dir.name, name.replace(" ", "-"))
        os.makedirs(loaders)
        for file, bits in (("wine", 32), ("wine64", 64)):
            if file == "wine" and not present:
                continue
            path = os.path.join(loaders, file)
            with open(path, "w") as f:
                f.write(STAND_IN.format(bits=bits, version_status=0 if executes or bits == 64 else 126))
            os.chmod(path, stat.S_IRWXU)
        env = {k: v for k, v in os.environ.items()
               if k not in ("QUILLAN_WINE_32BIT", "QUILLAN_WINE_32BIT_RUNS", "WINELOADER")}
        env["QUILLAN_WINE_DIR"] = loaders
        if setting:
            env["QUILLAN_WINE_32BIT"] = setting
        return loaders, env

    def run_loader(self, env, *argv):
        return subprocess.run([LOADER, *argv], env=env, capture_output=True, text=True, timeout=30)

    def test_64_bit_and_wine_programs_go_to_the_64_bit_loader_on_every_machine(self):
        for name in MACHINES:
            loaders, env = self.machine(name)
            for argv in ([self.program64, "a b"], ["wineboot", "--init"], ["reg", "add", "X"],
                         [self.text]):
                with self.subTest(machine=name, program=os.path.basename(argv[0])):
                    done = self.run_loader(env, *argv)
                    self.assertEqual(done.returncode, 0, done.stderr)
                    self.assertEqual(done.stdout,
                                     f"64 WINELOADER={loaders}/wine64 {' '.join(argv)}\n")

    def test_32_bit_programs_go_to_the_32_bit_loader_only_where_it_runs(self):
        for name, expected in (("32-bit runs", "32"),
                               ("32-bit held back", "held back for this run, QUILLAN_WINE_32BIT=off"),
                               ("no IA-32 emulation", "this kernel runs no 32-bit programs"),
                               ("no wine32 package", "Debian's wine32:i386, is not installed")):
            with self.subTest(machine=name):
                _, env = self.machine(name)
                done = self.run_loader(env, self.program32, "x")
                if expected == "32":
                    self.assertEqual(done.returncode, 0, done.stderr)
                    self.assertEqual(done.stdout, f"32 WINELOADER= {self.program32} x\n")
                else:
                    self.assertEqual(done.returncode, 1)
                    self.assertEqual(done.stdout, "")
                    self.assertIn("is a 32-bit program", done.stderr)
                    self.assertIn(expected, done.stderr)

    def test_the_32_bit_question_is_answered_for_each_machine(self):
        for name, status in (("32-bit runs", 0), ("32-bit held back", 1),
                             ("no IA-32 emulation", 1), ("no wine32 package", 1)):
            with self.subTest(machine=name):
                _, env = self.machine(name)
                done = self.run_loader(env, "--32-bit")
                self.assertEqual(done.returncode, status, done.stdout)
                self.assertEqual(len(done.stdout.splitlines()), 1)
                self.assertIn("32-bit Windows programs " + ("run" if status == 0 else "cannot run"),
                              done.stdout)


if __name__ == "__main__":
    unittest.main()
