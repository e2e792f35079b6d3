#!/usr/bin/env python3
"""The assembled launcher files, the assembler's size limits and the launcher
image's own form. Paths come from the environment that CTest sets."""
import os
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

from pe_image import (MACHINE_AMD64, MACHINE_I386, RT_GROUP_ICON, RT_ICON, RT_MANIFEST, RT_VERSION,
                      SUBSYSTEM_WINDOWS_GUI, PeImage)

PROGRAM_OFFSET = 0x100000
INSTALLER_OFFSET = 0x300000


def path(name):
    return os.environ[name]


def read(name):
    with open(path(name), "rb") as f:
        return f.read()


class AssembledLayout(unittest.TestCase):
    # launcher file, program it carries, installer it carries
    FILES = (
        ("SHIPPED_LAUNCHER", "SHIPPED_PROGRAM", "SHIPPED_INSTALLER"),
        ("PROBE_LAUNCHER", "PROBE_PROGRAM", "STANDIN_INSTALLER"),
        ("EMPTY_INSTALLER_LAUNCHER", "PROBE_PROGRAM", "EMPTY_INSTALLER"),
    )

    def test_image_program_and_installer_sit_at_their_offsets_with_zeros_between(self):
        image = read("LAUNCHER_IMAGE")
        for launcher_name, program_name, installer_name in self.FILES:
            with self.subTest(launcher_name):
                launcher, program, installer = read(launcher_name), read(program_name), read(installer_name)
                self.assertGreater(len(program), 0)
                self.assertEqual(launcher[:len(image)], image)
                self.assertEqual(launcher[len(image):PROGRAM_OFFSET], bytes(PROGRAM_OFFSET - len(image)))
                program_end = PROGRAM_OFFSET + len(program)
                self.assertEqual(launcher[PROGRAM_OFFSET:program_end], program)
                self.assertEqual(launcher[program_end:INSTALLER_OFFSET], bytes(INSTALLER_OFFSET - program_end))
                self.assertEqual(launcher[INSTALLER_OFFSET:], installer)


class SizeLimits(unittest.TestCase):
    def assemble(self, image_size, program_size, directory):
        parts = []
        for name, size, fill in (("image", image_size, b"I"), ("program", program_size, b"P"),
                                 ("installer", 5, b"S")):
            part = os.path.join(directory, name)
            with open(part, "wb") as f:
                f.write(fill * size)
            parts.append(part)
        output = os.path.join(directory, "launcher.exe")
        with open(output, "wb") as f:
            f.write(b"an earlier build")
        done = subprocess.run([sys.executable, path("ASSEMBLER"), *parts, output],
                              capture_output=True, text=True)
        return done, output

    def test_parts_that_fit_exactly_end_at_the_next_offset(self):
        with tempfile.TemporaryDirectory() as directory:
            done, output = self.assemble(PROGRAM_OFFSET, INSTALLER_OFFSET - PROGRAM_OFFSET, directory)
            self.assertEqual(done.returncode, 0, done.stderr)
            with open(output, "rb") as f:
                data = f.read()
            self.assertEqual(data, b"I" * PROGRAM_OFFSET + b"P" * (INSTALLER_OFFSET - PROGRAM_OFFSET) + b"S" * 5)

    def test_a_part_one_byte_too_long_fails_and_leaves_no_launcher_file(self):
        cases = (
            (PROGRAM_OFFSET + 1, 100, "launcher image", "0x100000"),
            (100, INSTALLER_OFFSET - PROGRAM_OFFSET + 1, "program file", "0x200000"),
        )
        for image_size, program_size, part, limit in cases:
            with self.subTest(part), tempfile.TemporaryDirectory() as directory:
                done, output = self.assemble(image_size, program_size, directory)
                self.assertNotEqual(done.returncode, 0)
                self.assertIn(part, done.stderr)
                self.assertIn(limit, done.stderr)
                self.assertIn(str(max(image_size, program_size)), done.stderr)
                self.assertFalse(os.path.exists(output))

    def test_build_fails_when_the_image_does_not_fit(self):
        with tempfile.TemporaryDirectory() as directory:
            for name, size in (("image.bin", PROGRAM_OFFSET + 1), ("small.bin", 10)):
                with open(os.path.join(directory, name), "wb") as f:
                    f.write(b"x" * size)
            with open(os.path.join(directory, "CMakeLists.txt"), "w") as f:
                f.write(f"""cmake_minimum_required(VERSION 3.25)
project(assembly_limit NONE)
include({path("ASSEMBLY_MODULE")})
quillan_assemble_launcher(launcher OUTPUT ${{CMAKE_BINARY_DIR}}/launcher.exe
  IMAGE ${{CMAKE_SOURCE_DIR}}/image.bin PROGRAM ${{CMAKE_SOURCE_DIR}}/small.bin
  INSTALLER ${{CMAKE_SOURCE_DIR}}/small.bin)
""")
            build = os.path.join(directory, "build")
            configure = subprocess.run(["cmake", "-S", directory, "-B", build, "-G", "Ninja"],
                                       capture_output=True, text=True)
            self.assertEqual(configure.returncode, 0, configure.stdout + configure.stderr)
            done = subprocess.run(["cmake", "--build", build], capture_output=True, text=True)
            self.assertNotEqual(done.returncode, 0)
            self.assertIn("must not pass 0x100000", done.stdout + done.stderr)
            self.assertFalse(os.path.exists(os.path.join(build, "launcher.exe")))


class LauncherImage(unittest.TestCase):
    def setUp(self):
        self.image = PeImage(read("LAUNCHER_IMAGE"))
        self.resources = self.image.resources()

    def test_is_a_windowed_program_of_the_builds_width(self):
        # 32-bit as shipped; the 64-bit build makes one for its tests.
        machine = {"32": MACHINE_I386, "64": MACHINE_AMD64}[path("LAUNCHER_BITS")]
        self.assertEqual(self.image.machine, machine)
        self.assertEqual(self.image.subsystem, SUBSYSTEM_WINDOWS_GUI)

    def test_carries_one_icon_group_101_and_no_version_block(self):
        self.assertEqual(list(self.resources[RT_GROUP_ICON]), [101])
        self.assertGreater(len(self.resources[RT_ICON]), 0)
        self.assertNotIn(RT_VERSION, self.resources)

    def test_manifest_requires_administrator_without_ui_access(self):
        manifests = [data for names in self.resources[RT_MANIFEST].values() for data in names.values()]
        self.assertEqual(len(manifests), 1)
        text = manifests[0].decode("utf-8")
        self.assertIn('level="requireAdministrator"', text)
        self.assertIn('uiAccess="false"', text)
        self.assertEqual(list(self.resources[RT_MANIFEST]), [1])



class Manifests(unittest.TestCase):
    """Both programs declare the Windows versions they are made for, so that
    Windows runs them without compatibility shims, and still ask for
    administrator rights."""
    COMPATIBILITY = "{urn:schemas-microsoft-com:compatibility.v1}"
    SECURITY = "{urn:schemas-microsoft-com:asm.v3}"
    WINDOWS_7_TO_11 = {
        "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  # Windows 7
        "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  # Windows 8
        "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  # Windows 8.1
        "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  # Windows 10 and 11
    }

    def manifest(self, name):
        resources = PeImage(read(name)).resources()
        manifests = [data for names in resources[RT_MANIFEST].values() for data in names.values()]
        self.assertEqual(len(manifests), 1)
        return ElementTree.fromstring(manifests[0])

    def test_both_programs_support_windows_7_to_11_and_require_administrator(self):
        for name in ("LAUNCHER_IMAGE", "SHIPPED_PROGRAM"):
            with self.subTest(program=name):
                root = self.manifest(name)
                supported = [element.get("Id") for element in
                             root.iter(self.COMPATIBILITY + "supportedOS")]
                self.assertEqual(sorted(supported), sorted(self.WINDOWS_7_TO_11))
                levels = [element.attrib for element in
                          root.iter(self.SECURITY + "requestedExecutionLevel")]
                self.assertEqual(levels, [{"level": "requireAdministrator", "uiAccess": "false"}])


if __name__ == "__main__":
    unittest.main()
