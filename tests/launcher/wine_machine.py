"""The Windows machine of the launcher tests: a Wine prefix of their own whose
drive C stands for the user's, the X windows that programs in it open, and
Wine's relay trace of the launcher's calls.

The prefix is made on first use and kept in the build tree; its relay list
names the calls that the tests read back."""
import os
import re
import subprocess
import time

PREFIX = os.environ["LAUNCHER_WINEPREFIX"]
BITS = int(os.environ["LAUNCHER_BITS"])
WINE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "wine", "wine-loader")
WINDOWS = os.path.join(PREFIX, "drive_c", "windows")
RELAYED = ("user32.MessageBoxW;kernel32.WinExec;kernel32.CreateProcessW;kernelbase.CreateProcessW;"
           "msvcrt.system;msvcrt._access;msvcrt._mkdir;msvcrt.fopen;msvcrt._wfopen")


def entries(directory, name):
    """The entries of a directory that Windows takes for `name`: names differ
    only in case there, and Wine keeps the case it was given."""
    if not os.path.isdir(directory):
        return []
    return [os.path.join(directory, n) for n in os.listdir(directory) if n.lower() == name.lower()]


def entry(directory, name):
    found = entries(directory, name)
    return found[0] if found else os.path.join(directory, name)


def system_dir():
    """C:\\Windows\\System32 as the launcher sees it: a 32-bit program in a
    64-bit prefix is served syswow64."""
    wow = entry(WINDOWS, "syswow64")
    return wow if BITS == 32 and os.path.isdir(wow) else entry(WINDOWS, "system32")


def temp_dir():
    return entry(WINDOWS, "temp")


def program_file():
    return entry(temp_dir(), "temp_Quillan.exe")


def installer_file():
    return entry(temp_dir(), "winpcap_4.1.3.exe")


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


# The wine-loader's own settings stay: the choice of loader holds for the whole run.
LOADER_SETTINGS = ("QUILLAN_WINE_32BIT", "QUILLAN_WINE_32BIT_RUNS")


def environment(**extra):
    env = {k: v for k, v in os.environ.items() if not k.startswith("QUILLAN_") or k in LOADER_SETTINGS}
    env.update(WINEPREFIX=PREFIX, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    env.update(extra)
    return env


def prepare():
    """Makes the prefix and its relay list, once."""
    if not os.environ.get("DISPLAY"):
        raise RuntimeError("the launcher tests need an X display (test.sh starts Xvfb)")
    if not os.path.isfile(os.path.join(PREFIX, "system.reg")):
        os.makedirs(PREFIX, exist_ok=True)
        subprocess.run([WINE, "wineboot", "--init"], env=environment(), capture_output=True, timeout=300)
        subprocess.run(["wineserver", "-w"], env=environment(), timeout=120)
    marker = os.path.join(PREFIX, "relay-list")
    if not os.path.isfile(marker) or read_text(marker) != RELAYED:
        subprocess.run([WINE, "reg", "add", r"HKCU\Software\Wine\Debug", "/v", "RelayInclude",
                        "/t", "REG_SZ", "/d", RELAYED, "/f"],
                       env=environment(), capture_output=True, check=True, timeout=120)
        with open(marker, "w") as f:
            f.write(RELAYED)


def read_text(path):
    with open(path) as f:
        return f.read()


def wait_for(predicate, what, timeout=30.0):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(0.1)


def x_windows(title, pid=None):
    """Ids of the X windows whose title matches the regular expression and,
    with `pid`, that belong to that process (Wine runs a Windows process as
    the Unix process that it was started as)."""
    owner = ["--all", "--pid", str(pid)] if pid is not None else []
    done = subprocess.run(["xdotool", "search", *owner, "--name", title], capture_output=True,
                          text=True, timeout=10)
    return done.stdout.split()


def press_ok(title, pid, timeout=20.0):
    """Dismisses the message box of that title with the Enter key."""
    deadline = time.monotonic() + timeout
    while x_windows(title, pid):
        if time.monotonic() > deadline:
            raise AssertionError(f"box {title} did not close")
        for window in x_windows(title, pid):
            subprocess.run(["xdotool", "windowfocus", "--sync", window, "key", "Return"],
                           capture_output=True, timeout=10)
        time.sleep(0.3)


def quoted(text, wide=False):
    """A string argument as the relay trace writes it."""
    return ("L" if wide else "") + '"' + text.replace("\\", "\\\\") + '"'


CALL = re.compile(r"^([0-9a-f]{4}):(Call|Ret)\s+\w+\.(\w+)\((.*)\)(?: retval=([0-9a-f]+))? ret=[0-9a-f]+$")
# A pointer is written with eight hexadecimal digits, and up to sixteen in a
# 64-bit program.
POINTER_DIGITS = "{8}" if BITS == 32 else "{8,16}"
POINTER_TO_STRING = re.compile(r"\b[0-9a-f]" + POINTER_DIGITS + r" (?=L?\")")


def launcher_trace(stderr_text):
    """The relayed calls of the launcher's thread, in order: ("call", name,
    arguments with string pointers left out) and ("ret", name, result). The
    launcher's first call asks for the temporary directory."""
    events = []
    thread = None
    for line in stderr_text.splitlines():
        match = CALL.match(line)
        if not match:
            continue
        tid, kind, name, arguments, result = match.groups()
        if thread is None:
            if kind == "Call" and name == "_access" and quoted("C:\\Windows\\Temp\\") in arguments:
                thread = tid
            else:
                continue
        if tid != thread:
            continue
        if kind == "Call":
            events.append(("call", name, POINTER_TO_STRING.sub("", arguments)))
        else:
            events.append(("ret", name, result))
    return events


class Run:
    """One program started under Wine with its standard input held open, its
    output and the relay trace in files."""

    def __init__(self, argv, directory, env):
        self.out_path = os.path.join(directory, "stdout.txt")
        self.err_path = os.path.join(directory, "stderr.txt")
        with open(self.out_path, "wb") as out, open(self.err_path, "wb") as err:
            self.process = subprocess.Popen([WINE, *argv], cwd=directory, env=env,
                                            stdin=subprocess.PIPE, stdout=out, stderr=err)

    @property
    def pid(self):
        return self.process.pid

    def box(self, title):
        """Ids of this program's windows titled exactly `title`."""
        return x_windows(f"^{title}$", self.pid)

    def press_ok(self, title):
        press_ok(f"^{title}$", self.pid)

    def press_key(self):
        self.process.stdin.write(b"\n")
        self.process.stdin.flush()

    def running(self):
        return self.process.poll() is None

    def wait(self, timeout=30):
        return self.process.wait(timeout=timeout)

    def stop(self):
        if self.running():
            self.process.kill()
            self.process.wait()

    def stdout(self):
        with open(self.out_path, "rb") as f:
            return f.read().decode("latin-1")

    def trace(self):
        with open(self.err_path, "rb") as f:
            return launcher_trace(f.read().decode("latin-1"))

    def calls(self, name):
        return [arguments for kind, called, arguments in self.trace() if kind == "call" and called == name]

    def calls_with_results(self, name):
        """(arguments, result) of each call; the result is None while it has not returned."""
        pairs = []
        for kind, called, value in self.trace():
            if called != name:
                continue
            if kind == "call":
                pairs.append([value, None])
            else:
                open_calls = [pair for pair in pairs if pair[1] is None]
                if open_calls:
                    open_calls[-1][1] = value
        return [tuple(pair) for pair in pairs]
