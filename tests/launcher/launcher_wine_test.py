#!/usr/bin/env python3
"""The real launcher under Wine and Xvfb. Its drive C stands for the user's:
the tests put the driver libraries in place or take them away, and read what
the launcher writes to C:\\Windows\\Temp. The launcher files carry the probe
program in place of Quillan.exe and the stand-in installer; both report how
they were started. Message boxes and the console are real windows, found and
answered through X; the texts, owners and flags of the calls are read from
Wine's relay trace."""
import os
import shutil
import tempfile
import time
import unittest

import wine_machine as machine
from wine_machine import quoted, wait_for, x_windows

PROGRAM_OFFSET = 0x100000
INSTALLER_OFFSET = 0x300000
PROGRAM = "C:\\Windows\\Temp\\temp_Quillan.exe"
INSTALLER = "C:\\Windows\\Temp\\winpcap_4.1.3.exe"
CONSOLE_MESSAGE = ("echo Quillan.exe relies on winpcap.Please install winpcap according to the prompt "
                   "and we advise you shut down the anti-virus software. && pause")
CONSOLE_TEXT = ("Quillan.exe relies on winpcap.Please install winpcap according to the prompt "
                "and we advise you shut down the anti-virus software.")
PAUSE_TEXT = "Press any key to continue"
CONSOLE_WINDOW = r"cmd\.exe"
MARKER = b"library put in place by the launcher tests\r\n"

PROBE_LAUNCHER = os.environ["PROBE_LAUNCHER"]
EMPTY_INSTALLER_LAUNCHER = os.environ["EMPTY_INSTALLER_LAUNCHER"]
LAUNCHER_IMAGE = os.environ["LAUNCHER_IMAGE"]
STANDIN_INSTALLER = os.environ["STANDIN_INSTALLER"]
TEST_TOOL = os.environ["TEST_TOOL"]
RUNS = os.path.join(os.path.dirname(PROBE_LAUNCHER), "wine-runs")


def setUpModule():
    machine.prepare()


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def read_report(path):
    """Lines "key=value" of a probe or stand-in report; repeated keys keep every value."""
    report = {}
    if os.path.exists(path):
        with open(path, encoding="latin-1") as f:
            for line in f.read().splitlines():
                key, _, value = line.partition("=")
                report.setdefault(key, []).append(value)
    return report


def message_box(text, title):
    return f"00000000,{quoted(text, wide=True)},{quoted(title, wide=True)},00000000"


class LauncherCase(unittest.TestCase):
    def setUp(self):
        # Each test keeps the files of its last run only, to look at after a failure.
        name = self.id().rsplit(".", 1)[1][:40] + "-"
        os.makedirs(RUNS, exist_ok=True)
        for earlier in os.listdir(RUNS):
            if earlier.startswith(name):
                shutil.rmtree(os.path.join(RUNS, earlier))
        self.work = tempfile.mkdtemp(prefix=name, dir=RUNS)
        self.libraries = machine.system_dir()
        self.hidden_wpcap = os.path.join(self.libraries, "wpcap.dll.hidden-by-launcher-tests")
        self.hidden_temp = os.path.join(machine.WINDOWS, "temp.hidden-by-launcher-tests")
        self.runs = []
        self.reset_machine()
        self.addCleanup(self.reset_machine)
        self.addCleanup(self.end_runs)

    # The machine ----------------------------------------------------------

    def reset_machine(self):
        if os.path.isdir(self.hidden_temp):
            for path in machine.entries(machine.WINDOWS, "temp"):
                shutil.rmtree(path)
            os.rename(self.hidden_temp, os.path.join(machine.WINDOWS, "temp"))
        for name in ("temp_Quillan.exe", "winpcap_4.1.3.exe"):
            for path in machine.entries(machine.temp_dir(), name):
                if os.path.isdir(path):
                    os.rmdir(path)
                else:
                    os.remove(path)
        for path in machine.entries(self.libraries, "Packet.dll"):
            os.remove(path)
        for path in machine.entries(self.libraries, "Npcap"):
            shutil.rmtree(path)
        if os.path.exists(self.hidden_wpcap):
            for path in machine.entries(self.libraries, "wpcap.dll"):
                os.remove(path)
            os.rename(self.hidden_wpcap, os.path.join(self.libraries, "wpcap.dll"))

    def put_library(self, name):
        """Puts a marker file in the system directory; "Npcap/..." in its Npcap folder."""
        path = os.path.join(self.libraries, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(MARKER)

    def take_wpcap_away(self):
        os.rename(machine.entry(self.libraries, "wpcap.dll"), self.hidden_wpcap)

    def put_driver(self):
        self.put_library("Packet.dll")
        self.assertTrue(machine.entries(self.libraries, "wpcap.dll"))

    # Runs -----------------------------------------------------------------

    def report_path(self, name):
        return os.path.join(self.work, name)

    def start(self, argv, directory=None, **settings):
        """Starts a program with the probe's and the stand-in's reports in the
        work directory; `settings` adds QUILLAN_* variables."""
        env = machine.environment(
            WINEDEBUG="+relay",
            QUILLAN_PROBE_REPORT=machine.windows_path(self.report_path("probe.txt")),
            QUILLAN_STANDIN_REPORT=machine.windows_path(self.report_path("standin.txt")),
            **{"QUILLAN_" + key.upper(): value for key, value in settings.items()})
        run = machine.Run(argv, directory or self.work, env)
        self.runs.append(run)
        return run

    def end_runs(self):
        for run in self.runs:
            run.stop()

    def probe(self):
        return read_report(self.report_path("probe.txt"))

    def standin(self):
        return read_report(self.report_path("standin.txt"))

    def wait_for_probe_end(self):
        wait_for(lambda: self.probe().get("probe") == ["started", "ended"], "the probe program to end")

    # Checks ---------------------------------------------------------------

    def assert_program_file_is_tail_of(self, launcher):
        written = read_bytes(machine.program_file())
        whole = read_bytes(launcher)
        self.assertEqual(len(written), len(whole) - PROGRAM_OFFSET)
        self.assertEqual(written, whole[PROGRAM_OFFSET:])

    def assert_probe_started_by_launcher(self):
        self.wait_for_probe_end()
        probe = self.probe()
        self.assertEqual(probe["command line"], [PROGRAM])
        self.assertEqual(probe["show window"], ["0"])
        self.assertEqual(int(probe["startup flags"][0]) & 1, 1)
        self.assertEqual(probe["directory"], [machine.windows_path(self.work)])

    def assert_box_shown(self, run, text, title):
        wait_for(lambda: run.box(title), f'the "{title}" box')
        self.assertIn(message_box(text, title), run.calls("MessageBoxW"))


class DriverPresent(LauncherCase):
    def test_program_is_written_in_full_and_started_without_installer_or_console(self):
        self.put_driver()
        run = self.start([PROBE_LAUNCHER])
        self.assertEqual(run.wait(), 0)
        self.assertEqual(run.stdout(), "")
        self.assert_program_file_is_tail_of(PROBE_LAUNCHER)
        self.assertFalse(os.path.exists(machine.installer_file()))
        self.assert_probe_started_by_launcher()
        self.assertEqual(run.calls("system"), [])
        self.assertEqual(run.calls("MessageBoxW"), [])
        self.assertEqual(run.calls("WinExec"), [f"{quoted(PROGRAM)},00000000"])
        self.assertEqual(self.standin(), {})

    def test_npcap_pair_alone_counts_as_installed(self):
        self.take_wpcap_away()
        self.put_library("Npcap/Packet.dll")
        self.put_library("Npcap/wpcap.dll")
        self.assertEqual(machine.entries(self.libraries, "wpcap.dll"), [])
        self.assertEqual(machine.entries(self.libraries, "Packet.dll"), [])
        run = self.start([PROBE_LAUNCHER])
        self.assertEqual(run.wait(), 0)
        self.assertFalse(os.path.exists(machine.installer_file()))
        self.assertEqual(run.calls("system"), [])
        self.assertEqual(run.calls("MessageBoxW"), [])
        self.assert_probe_started_by_launcher()
        self.assertEqual(self.standin(), {})

    def test_own_path_longer_than_127_characters_is_used_in_full(self):
        # Shorter than MAX_PATH wherever the build tree lies: from there on the
        # path is opened in its extended form (the next test).
        self.put_driver()
        base = tempfile.mkdtemp(prefix="launcher-")
        self.addCleanup(shutil.rmtree, base)
        directory = os.path.join(base, "d" * 70, "e" * 70)
        os.makedirs(directory)
        launcher = os.path.join(directory, "probe_launcher.exe")
        shutil.copyfile(PROBE_LAUNCHER, launcher)
        own_path = machine.windows_path(launcher)
        self.assertGreater(len(own_path), 127)
        self.assertLess(len(own_path), 260)
        run = self.start([launcher])
        self.assertEqual(run.wait(), 0)
        self.assertIn(f'{quoted(own_path, wide=True)},{quoted("rb", wide=True)}', run.calls("_wfopen"))
        self.assert_program_file_is_tail_of(launcher)
        self.assert_probe_started_by_launcher()

    def test_own_path_of_max_path_characters_or_more_is_opened_in_full(self):
        self.put_driver()
        directory = os.path.join(self.work, "d" * 100, "e" * 100, "f" * 60)
        os.makedirs(directory)
        launcher = os.path.join(directory, "probe_launcher.exe")
        shutil.copyfile(PROBE_LAUNCHER, launcher)
        self.assertGreaterEqual(len(machine.windows_path(launcher)), 260)
        run = self.start([launcher])
        self.assertEqual(run.wait(), 0)
        self.assertEqual(run.stdout(), "")
        self.assert_program_file_is_tail_of(launcher)
        self.assert_probe_started_by_launcher()

    def test_name_planted_as_a_hard_link_is_replaced_not_written_through(self):
        # A hard link behaves here as on Windows; a Unix symbolic link would not.
        self.put_driver()
        victim = os.path.join(self.work, "victim.dll")
        with open(victim, "wb") as f:
            f.write(b"a file the launcher must not write")
        os.link(victim, os.path.join(machine.temp_dir(), "temp_Quillan.exe"))
        run = self.start([PROBE_LAUNCHER])
        self.assertEqual(run.wait(), 0)
        self.assertEqual(read_bytes(victim), b"a file the launcher must not write")
        self.assertEqual(os.stat(machine.program_file()).st_nlink, 1)
        self.assert_program_file_is_tail_of(PROBE_LAUNCHER)
        self.assert_probe_started_by_launcher()

    def test_missing_temporary_directory_is_created(self):
        self.put_driver()
        os.rename(machine.temp_dir(), self.hidden_temp)
        run = self.start([PROBE_LAUNCHER])
        self.assertEqual(run.wait(), 0)
        self.assertEqual(run.stdout(), "echo not exist Temp direct")
        self.assertEqual(run.calls("_mkdir"), [quoted("C:\\Windows\\Temp\\")])
        self.assertTrue(os.path.isdir(machine.temp_dir()))
        self.assert_program_file_is_tail_of(PROBE_LAUNCHER)
        self.assert_probe_started_by_launcher()

    def test_launcher_file_ending_before_the_program_offset_writes_an_empty_program(self):
        self.put_driver()
        run = self.start([LAUNCHER_IMAGE])
        self.assertEqual(run.wait(), 0)
        self.assertEqual(run.stdout(), "")
        self.assertEqual(read_bytes(machine.program_file()), b"")
        self.assertEqual(run.calls("WinExec"), [f"{quoted(PROGRAM)},00000000"])
        self.assertEqual(run.calls("MessageBoxW"), [])
        self.assertEqual(self.probe(), {})


class SecondStart(LauncherCase):
    def test_second_start_while_the_program_runs_warns_and_ends_with_one(self):
        self.put_driver()
        stop = os.path.join(self.work, "stop")
        self.addCleanup(lambda: open(stop, "w").close())
        first = self.start([PROBE_LAUNCHER], probe_stop=machine.windows_path(stop))
        self.assertEqual(first.wait(), 0)
        wait_for(lambda: self.probe().get("probe") == ["started"], "the first program to run")
        written = read_bytes(machine.program_file())

        second_dir = os.path.join(self.work, "second")
        os.makedirs(second_dir)
        second = self.start([PROBE_LAUNCHER], directory=second_dir)
        self.assert_box_shown(second, "Don't execute Quillan repeatedly at the same time!", "Warning")
        time.sleep(0.5)
        self.assertTrue(second.running())
        self.assertEqual(second.stdout(), "")  # the text follows the box
        second.press_ok("Warning")
        self.assertEqual(second.wait(), 1)
        self.assertEqual(second.stdout(), "ERROR wfp fopen\r\n")  # printf to a text-mode stream
        self.assertEqual(second.calls("WinExec"), [])
        self.assertEqual(read_bytes(machine.program_file()), written)
        self.assertEqual(self.probe().get("probe"), ["started"])  # no second program

        open(stop, "w").close()
        self.wait_for_probe_end()


class OwnFile(LauncherCase):
    def test_payloads_come_from_the_own_file_whatever_the_first_word(self):
        # Another launcher file, whose installer differs, and a word that names no file.
        for first_word in (machine.windows_path(EMPTY_INSTALLER_LAUNCHER), "probe_launcher"):
            with self.subTest(first_word=first_word):
                self.reset_machine()
                if os.path.exists(self.report_path("probe.txt")):
                    os.remove(self.report_path("probe.txt"))
                self.put_driver()
                run = self.start([TEST_TOOL, "start", machine.windows_path(PROBE_LAUNCHER),
                                  f"{first_word} more words"])
                self.assertEqual(run.wait(), 0)
                self.assertEqual(run.stdout(), "")
                self.assertEqual(run.calls("fopen"), [])
                self.assertEqual(run.calls("_wfopen"), [
                    f'{quoted(machine.windows_path(PROBE_LAUNCHER), wide=True)},{quoted("rb", wide=True)}'])
                self.assert_program_file_is_tail_of(PROBE_LAUNCHER)
                self.assert_probe_started_by_launcher()


    def test_own_file_that_cannot_be_opened_ends_with_one_and_no_box(self):
        self.put_driver()
        run = self.start([TEST_TOOL, "start-held", machine.windows_path(PROBE_LAUNCHER), "probe_launcher"])
        self.assertEqual(run.wait(), 1)
        self.assertEqual(run.stdout(), "ERROR rfp fopen\r\n")  # printf to a text-mode stream
        self.assertEqual(run.calls("_wfopen"), [
            f'{quoted(machine.windows_path(PROBE_LAUNCHER), wide=True)},{quoted("rb", wide=True)}'])
        self.assertEqual(run.calls("MessageBoxW"), [])
        self.assertFalse(os.path.exists(machine.program_file()))


class InstallStep(LauncherCase):
    def wait_for_console_message(self, run):
        wait_for(lambda: PAUSE_TEXT in run.stdout(), "the console message")
        self.assertIn(CONSOLE_TEXT, run.stdout())
        wait_for(lambda: x_windows(CONSOLE_WINDOW), "the console window")

    def assert_console_message_waits(self, run):
        self.wait_for_console_message(run)
        time.sleep(1.5)
        self.assertTrue(run.running())
        self.assertEqual(self.standin(), {})  # the installer waits for the key too
        self.assertEqual(run.calls("system"), [quoted(CONSOLE_MESSAGE)])

    def installer_start(self, run):
        """Arguments and result of the launcher's own start of the installer
        (the command interpreter of the console message is started too)."""
        starts = [(arguments, result) for arguments, result in run.calls_with_results("CreateProcessW")
                  if quoted(INSTALLER, wide=True) in arguments]
        self.assertEqual(len(starts), 1)
        self.assertTrue(starts[0][0].startswith(
            f"00000000,{quoted(INSTALLER, wide=True)},00000000,00000000,00000000,00000010,00000000,00000000,"))
        return starts[0]

    def test_with_a_library_missing_the_installer_runs_and_is_waited_for(self):
        for missing in ("Packet.dll", "wpcap.dll"):
            with self.subTest(missing=missing):
                self.reset_machine()
                for name in ("probe.txt", "standin.txt"):
                    if os.path.exists(self.report_path(name)):
                        os.remove(self.report_path(name))
                if missing == "wpcap.dll":
                    self.put_library("Packet.dll")
                    self.take_wpcap_away()
                run = self.start([PROBE_LAUNCHER], standin_put=missing, standin_delay_ms="1500")
                self.assert_console_message_waits(run)
                self.assertEqual(read_bytes(machine.installer_file()),
                                 read_bytes(PROBE_LAUNCHER)[INSTALLER_OFFSET:])
                self.assert_program_file_is_tail_of(PROBE_LAUNCHER)
                run.press_key()
                self.assertEqual(run.wait(), 0)

                standin = self.standin()
                self.assertEqual(standin["stand-in installer"], ["started", "ended"])
                self.assertEqual(standin["command line"], [INSTALLER])
                self.assertEqual(standin["startup flags"], ["1"])
                self.assertEqual(standin["show window"], ["1"])
                self.assertEqual(standin["placed"], ["C:\\Windows\\System32\\" + missing])
                self.assertNotEqual(self.installer_start(run)[1], "00000000")
                self.assert_probe_started_by_launcher()
                # The libraries appear only as the installer ends: the program
                # started after that, so the launcher waited for it.
                self.assertGreaterEqual(int(self.probe()["start time"][0]), int(standin["end time"][0]))
                self.assertEqual(run.calls("WinExec"), [f"{quoted(PROGRAM)},00000000"])
                self.assertEqual(run.calls("MessageBoxW"), [])

    def test_libraries_split_between_the_two_places_do_not_count_and_the_final_check_takes_npcap(self):
        # Packet.dll in the system directory, wpcap.dll only in Npcap's folder:
        # no pair. The installer completes the Npcap pair.
        self.put_library("Packet.dll")
        self.take_wpcap_away()
        self.put_library("Npcap/wpcap.dll")
        run = self.start([PROBE_LAUNCHER], standin_put="Npcap\\Packet.dll")
        self.wait_for_console_message(run)
        run.press_key()
        self.assertEqual(run.wait(), 0)
        self.assertEqual(self.standin()["placed"], ["C:\\Windows\\System32\\Npcap\\Packet.dll"])
        self.assert_probe_started_by_launcher()
        self.assertEqual(run.calls("MessageBoxW"), [])

    def test_payload_files_cannot_be_changed_while_the_launcher_holds_them(self):
        run = self.start([PROBE_LAUNCHER])
        self.wait_for_console_message(run)
        for path in (PROGRAM, INSTALLER):
            with self.subTest(path=path):
                tool = self.start([TEST_TOOL, "change", path], directory=tempfile.mkdtemp(dir=self.work))
                self.assertEqual(tool.wait(), 0, tool.stdout())
        run.press_key()
        self.assert_box_shown(run, "Sorry,you haven't installed winpcap! ", "Error")
        run.press_ok("Error")
        self.assertEqual(run.wait(), 0)

    def test_installer_that_installs_nothing_ends_in_the_sorry_box(self):
        run = self.start([PROBE_LAUNCHER])
        self.assert_console_message_waits(run)
        run.press_key()
        self.assert_box_shown(run, "Sorry,you haven't installed winpcap! ", "Error")
        self.assertEqual(self.standin()["stand-in installer"], ["started", "ended"])
        self.assertTrue(run.running())
        run.press_ok("Error")
        self.assertEqual(run.wait(), 0)
        self.assertEqual(run.calls("WinExec"), [])
        self.assertEqual(self.probe(), {})

    def test_empty_installer_is_not_waited_for_and_the_final_check_decides(self):
        # The user may have put the driver in place while the console message waited.
        for installed_meanwhile in (False, True):
            with self.subTest(installed_meanwhile=installed_meanwhile):
                self.reset_machine()
                run = self.start([EMPTY_INSTALLER_LAUNCHER])
                self.assert_console_message_waits(run)
                self.assertEqual(read_bytes(machine.installer_file()), b"")
                if installed_meanwhile:
                    self.put_driver()
                run.press_key()
                if installed_meanwhile:
                    self.assertEqual(run.wait(), 0)
                    self.assert_probe_started_by_launcher()
                    self.assertEqual(run.calls("MessageBoxW"), [])
                else:
                    self.assert_box_shown(run, "Sorry,you haven't installed winpcap! ", "Error")
                    run.press_ok("Error")
                    self.assertEqual(run.wait(), 0)
                    self.assertEqual(run.calls("WinExec"), [])
                self.assertEqual(self.installer_start(run)[1], "00000000")

    def test_installer_file_that_cannot_be_created_is_skipped(self):
        os.mkdir(machine.installer_file())  # a directory in its place
        run = self.start([PROBE_LAUNCHER])
        self.assert_box_shown(run, "Sorry,you haven't installed winpcap! ", "Error")
        run.press_ok("Error")
        self.assertEqual(run.wait(), 0)
        self.assertEqual(run.stdout(), "")
        self.assertEqual(run.calls("system"), [])
        self.assertEqual(run.calls_with_results("CreateProcessW"), [])
        self.assertTrue(os.path.isdir(machine.installer_file()))
        self.assertEqual(self.probe(), {})


class StandinInstaller(LauncherCase):
    def test_outside_the_tests_it_says_what_it_is_and_installs_nothing(self):
        env = machine.environment(WINEDEBUG="+relay")
        run = machine.Run([STANDIN_INSTALLER], self.work, env)
        self.runs.append(run)
        wait_for(lambda: run.box("Quillan stand-in installer"), "the stand-in's box")
        run.press_ok("Quillan stand-in installer")
        self.assertEqual(run.wait(), 1)
        self.assertEqual(machine.entries(self.libraries, "Packet.dll"), [])


if __name__ == "__main__":
    unittest.main()
