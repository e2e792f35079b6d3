// The launcher's steps against a replaced system, for what a real machine does
// not produce on demand: a failing allocation, an own file that does not open,
// a payload file that is changed or replaced between its writing and the
// launcher's hold on it, and driver libraries in every combination of places.
// The real launcher under Wine is tested by launcher_wine_test.py.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "launcher_layout.h"
#include "run_launcher.h"
#include "win32_launcher_system.h"

namespace quillan::launcher {
namespace {

using Bytes = std::vector<unsigned char>;

// Cuts each wide character down to one char, which keeps the ASCII texts and paths compared here
// intact.
std::string Narrow(const wchar_t* text) {
  std::string out;
  for (; *text != 0; ++text) out += static_cast<char>(*text);
  return out;
}

// Files live in memory; every call the launcher makes is written to `events`.
class FakeSystem : public LauncherSystem {
 public:
  // A handle is just a path and a read position. The bytes stay in `files`, so a change made there
  // is seen through a handle that is already open.
  struct File : PayloadFile {
    std::string path;
    std::size_t position = 0;
  };
  struct Process : StartedProcess {};

  // Tests compare the whole list, so an extra, missing or reordered call fails them.
  std::vector<std::string> events;
  // A file exists when its key does, even with no contents. Look it up with count(), because
  // operator[] would create it.
  std::map<std::string, Bytes> files;
  Bytes own;
  bool allocation_fails = false;
  bool own_file_fails = false;
  bool hold_fails = false;
  std::string system_directory = "C:\\Windows\\System32";
  // Files that the installer puts in place while it runs.
  std::vector<std::string> installer_puts;
  // Runs between the end of the writing and the hold: another process at work.
  std::function<void(const std::string& path, Bytes& contents)> meddle;

  // The temporary directory is reported as present without an entry in `files`, so runs are not
  // expected to make it.
  bool Exists(const char* path) override { return files.count(path) != 0 || path == std::string(kTempDirectory); }
  void MakeDirectory(const char* path) override { events.push_back(std::string("mkdir ") + path); }
  void Print(const char* text) override { events.push_back(std::string("print ") + text); }
  void* Allocate(std::size_t size) override { return allocation_fails ? nullptr : std::malloc(size); }
  void Free(void* block) override { std::free(block); }
  // The attempt is logged before it can fail, so a test can tell a failed open from one that was
  // never tried.
  std::FILE* OpenOwnFile() override {
    events.push_back("open own file");
    if (own_file_fails) return nullptr;
    std::FILE* file = std::tmpfile();
    std::fwrite(own.data(), 1, own.size(), file);
    // The stream stands at its end after the writing; the launcher has to read from the start.
    std::rewind(file);
    return file;
  }
  // The command's text is left out; tests check only that a message was shown and when.
  void RunConsoleCommand(const char*) override { events.push_back("console message"); }
  std::string SystemDirectory() override { return system_directory; }

  PayloadFile* CreateForWriting(const char* path) override {
    events.push_back(std::string("create ") + path);
    // Creating truncates, and the entry exists from here on, even if nothing is written to it.
    files[path].clear();
    auto* file = new File;
    file->path = path;
    return file;
  }
  void Write(PayloadFile* file, const void* bytes, std::size_t count) override {
    auto* begin = static_cast<const unsigned char*>(bytes);
    Bytes& contents = files[static_cast<File*>(file)->path];
    // Appends, so a payload may arrive in any number of pieces.
    contents.insert(contents.end(), begin, begin + count);
  }
  // Takes over the written handle and returns a new one, or null when the hold fails. The caller
  // must not use the old handle in either case.
  PayloadFile* HoldForStart(PayloadFile* written, const char* path) override {
    delete written;
    // Comes after the writing has ended and before the hold is granted, which is the one moment
    // when another process could change the file.
    if (meddle) meddle(path, files[path]);
    if (hold_fails) return nullptr;
    events.push_back(std::string("hold ") + path);
    // A new handle starts at position 0, so what is read through it is the file from its first
    // byte.
    auto* file = new File;
    file->path = path;
    return file;
  }
  std::size_t Read(PayloadFile* file, void* bytes, std::size_t count) override {
    auto* held = static_cast<File*>(file);
    const Bytes& contents = files[held->path];
    // Reads what is left when that is less than asked for, and 0 at the end: 3000 bytes asked for
    // in pieces of 4096 give 3000, then 0. The subtraction cannot wrap, since contents are meddled
    // with only before the hold, when the position is still 0.
    const std::size_t n = std::min(count, contents.size() - held->position);
    std::copy_n(contents.begin() + static_cast<long>(held->position), n, static_cast<unsigned char*>(bytes));
    held->position += n;
    return n;
  }
  void Release(PayloadFile* file) override {
    // The path is read from the handle, so the event must be written before the delete.
    events.push_back("release " + static_cast<File*>(file)->path);
    delete file;
  }

  void ShowBox(const wchar_t* text, const wchar_t* title) override {
    events.push_back("box " + Narrow(title) + ": " + Narrow(text));
  }
  StartedProcess* StartInstaller(wchar_t* commandLine) override {
    events.push_back("start installer " + Narrow(commandLine));
    // Freed by WaitAndClose, which the launcher has to call once for each start.
    return new Process;
  }
  void WaitAndClose(StartedProcess* process) override {
    events.push_back("wait for installer");
    // The installed files appear during the wait, so a check for the driver made before the wait
    // ends would miss them.
    for (const std::string& path : installer_puts) files[path] = {};
    delete process;
  }
  void StartProgram(const char* path) override { events.push_back(std::string("start program ") + path); }
};

// A launcher file with a recognisable program and installer.
Bytes LauncherFile() {
  // Zero wherever neither pattern below is written.
  Bytes file(kInstallerOffset + 3000, 0);
  // The factors 7 and 5 are odd, so a pattern repeats only after 256 bytes. Neighbouring bytes
  // differ (1, 8, 15 here and 3, 8, 13 below), and a copy from a slightly wrong offset would show.
  for (std::size_t i = 0; i < 1500; ++i) file[kProgramOffset + i] = static_cast<unsigned char>(i * 7 + 1);
  for (std::size_t i = 0; i < 3000; ++i) file[kInstallerOffset + i] = static_cast<unsigned char>(i * 5 + 3);
  return file;
}

// The events of a run without the driver up to the point where both payload
// files are written and held, then `more`.
std::vector<std::string> BothFilesHeldThen(std::initializer_list<std::string> more) {
  // The program file is written and held before the installer file is created, and it is still
  // held at the end of this list.
  std::vector<std::string> events{
      "open own file",
      std::string("create ") + kProgramFile,
      std::string("hold ") + kProgramFile,
      std::string("create ") + kInstallerFile,
      std::string("hold ") + kInstallerFile,
  };
  events.insert(events.end(), more);
  return events;
}

// These four paths lie under FakeSystem's default system directory: one pair directly in it, the
// other in its Npcap subdirectory.
constexpr char kSystemPacket[] = "C:\\Windows\\System32\\Packet.dll";
constexpr char kSystemWpcap[] = "C:\\Windows\\System32\\wpcap.dll";
constexpr char kNpcapPacket[] = "C:\\Windows\\System32\\Npcap\\Packet.dll";
constexpr char kNpcapWpcap[] = "C:\\Windows\\System32\\Npcap\\wpcap.dll";

// Empty files are enough, because only their existence is asked for.
void PutDriver(FakeSystem& system) {
  system.files[kSystemPacket] = {};
  system.files[kSystemWpcap] = {};
}

// With the driver in place, the missing memory is the only thing that can go wrong. The box is the
// sole event, so the allocation comes before the launcher opens its own file.
TEST(LauncherSteps, FailedAllocationShowsOutOfMemoryAndEndsWithOne) {
  FakeSystem system;
  system.allocation_fails = true;
  PutDriver(system);
  EXPECT_EQ(RunLauncher(system), 1);
  EXPECT_EQ(system.events, std::vector<std::string>{"box Error: Out of memory!"});
  EXPECT_EQ(system.files.count(kProgramFile), 0u);
}

// The failure is reported on the console alone, and nothing has been created by then.
TEST(LauncherSteps, OwnFileThatDoesNotOpenPrintsAndEndsWithOneWithoutBoxOrFile) {
  FakeSystem system;
  system.own_file_fails = true;
  PutDriver(system);
  EXPECT_EQ(RunLauncher(system), 1);
  EXPECT_EQ(system.events, (std::vector<std::string>{"open own file", "print ERROR rfp fopen\n"}));
  EXPECT_EQ(system.files.count(kProgramFile), 0u);
}

// Where the driver's libraries are before the run, and what the installer
// puts in place: the install step runs unless one directory holds both, and
// the final check asks the same.
struct DriverPlaces {
  const char* name;
  std::vector<std::string> present;
  std::vector<std::string> installed;
  bool install_step;
  bool started;
};

// Exists to give the parameterised tests below a suite name of their own.
class DriverCheck : public testing::TestWithParam<DriverPlaces> {};

// The run ends with 0 whether or not the program starts, so the events tell the outcomes apart,
// not the result.
TEST_P(DriverCheck, EitherPairCountsAsInstalledInTheFirstAndTheFinalCheck) {
  FakeSystem system;
  system.own = LauncherFile();
  for (const std::string& path : GetParam().present) system.files[path] = {};
  system.installer_puts = GetParam().installed;
  EXPECT_EQ(RunLauncher(system), 0);
  // Looks for a whole event anywhere in the list, since the order is checked by other tests.
  const auto happened = [&](const std::string& event) {
    return std::find(system.events.begin(), system.events.end(), event) != system.events.end();
  };
  EXPECT_EQ(happened(std::string("start installer ") + kInstallerFile), GetParam().install_step);
  // Without the install step the installer file is not even written.
  EXPECT_EQ(happened(std::string("create ") + kInstallerFile), GetParam().install_step);
  EXPECT_EQ(happened(std::string("start program ") + kProgramFile), GetParam().started);
  // A run ends either with the program started or with this box, never with both or neither.
  EXPECT_EQ(happened("box Error: Sorry,you haven't installed winpcap! "), !GetParam().started);
}

// OneOfEachPlace has both library names, but in different directories, and so counts as no driver.
// InstallerCompletesSystemPair starts from the same two files and gets through because the
// installer adds the missing half of one pair.
INSTANTIATE_TEST_SUITE_P(
    Places, DriverCheck,
    testing::Values(
        DriverPlaces{"SystemPair", {kSystemPacket, kSystemWpcap}, {}, false, true},
        DriverPlaces{"NpcapPair", {kNpcapPacket, kNpcapWpcap}, {}, false, true},
        DriverPlaces{"BothPairs", {kSystemPacket, kSystemWpcap, kNpcapPacket, kNpcapWpcap}, {},
                     false, true},
        DriverPlaces{"Neither", {}, {}, true, false},
        DriverPlaces{"OneOfEachPlace", {kSystemPacket, kNpcapWpcap}, {}, true, false},
        DriverPlaces{"NpcapPacketOnly", {kNpcapPacket}, {}, true, false},
        DriverPlaces{"NpcapWpcapOnly", {kNpcapWpcap}, {}, true, false},
        DriverPlaces{"InstallerPutsNpcapPair", {}, {kNpcapPacket, kNpcapWpcap}, true, true},
        DriverPlaces{"InstallerCompletesSystemPair", {kSystemPacket, kNpcapWpcap}, {kSystemWpcap},
                     true, true}),
    [](const testing::TestParamInfo<DriverPlaces>& param) { return std::string(param.param.name); });

// The libraries are there before the run and put there again by the installer, yet with an empty
// system directory neither check can find them.
TEST(LauncherSteps, SystemDirectoryUnknownCountsAsNoDriver) {
  FakeSystem system;
  system.own = LauncherFile();
  PutDriver(system);
  system.system_directory.clear();
  system.installer_puts = {kSystemPacket, kSystemWpcap};
  EXPECT_EQ(RunLauncher(system), 0);
  EXPECT_EQ(system.events.back(), "box Error: Sorry,you haven't installed winpcap! ");
}

struct Meddling {
  const char* name;
  // May be empty, in which case FakeSystem skips the call.
  std::function<void(const std::string&, Bytes&)> meddle;
  bool hold_fails;
};

class ProgramFileChangedBeforeHold : public testing::TestWithParam<Meddling> {};

// A program file that differs from what was written gives the same box, print and result as one
// that cannot be held.
TEST_P(ProgramFileChangedBeforeHold, IsNotStartedAndEndsAsWhenItCouldNotBeWritten) {
  FakeSystem system;
  system.own = LauncherFile();
  PutDriver(system);
  system.meddle = GetParam().meddle;
  system.hold_fails = GetParam().hold_fails;
  EXPECT_EQ(RunLauncher(system), 1);
  std::vector<std::string> expected{"open own file", std::string("create ") + kProgramFile};
  // A granted hold lets the launcher compare the contents, and it releases the handle on finding a
  // difference. A refused hold gives no handle, so neither event appears.
  if (!GetParam().hold_fails) {
    expected.push_back(std::string("hold ") + kProgramFile);
    expected.push_back(std::string("release ") + kProgramFile);
  }
  expected.push_back("box Warning: Don't execute Quillan repeatedly at the same time!");
  expected.push_back("print ERROR wfp fopen\n");
  EXPECT_EQ(system.events, expected);
}

// Replaced keeps the size and changes the bytes, while the next two change the size by a single
// byte, so the comparison must cover both contents and length.
INSTANTIATE_TEST_SUITE_P(
    Meddlings, ProgramFileChangedBeforeHold,
    testing::Values(
        Meddling{"OneByteChanged", [](const std::string&, Bytes& b) { b[700] ^= 0xFF; }, false},
        Meddling{"Replaced", [](const std::string&, Bytes& b) { b.assign(b.size(), 0x90); }, false},
        Meddling{"CutShort", [](const std::string&, Bytes& b) { b.resize(b.size() - 1); }, false},
        Meddling{"Lengthened", [](const std::string&, Bytes& b) { b.push_back(0); }, false},
        Meddling{"HeldOpenForWritingElsewhere", nullptr, true}),
    [](const testing::TestParamInfo<Meddling>& param) { return std::string(param.param.name); });

TEST(LauncherSteps, ChangedInstallerFileIsNeitherAnnouncedNorStarted) {
  FakeSystem system;
  system.own = LauncherFile();
  // Leaves the program file alone, so the run gets past its check and reaches the installer.
  system.meddle = [](const std::string& path, Bytes& contents) {
    if (path == kInstallerFile) contents[10] ^= 1;
  };
  // Ends with 0, unlike a changed program file, which ends with 1.
  EXPECT_EQ(RunLauncher(system), 0);
  // Neither the console message nor an installer start is in the list. Both holds are released
  // before the box about the missing driver.
  EXPECT_EQ(system.events, BothFilesHeldThen({
                               std::string("release ") + kInstallerFile,
                               std::string("release ") + kProgramFile,
                               "box Error: Sorry,you haven't installed winpcap! ",
                           }));
}

TEST(LauncherSteps, PayloadFilesAreHeldFromTheirWritingUntilStarted) {
  FakeSystem system;
  system.own = LauncherFile();
  EXPECT_EQ(RunLauncher(system), 0);
  // The installer file is let go only once the installer has started, and the program file stays
  // held through the whole wait. This installer puts nothing in place, so the final check finds no
  // driver and the program is not started.
  EXPECT_EQ(system.events, BothFilesHeldThen({
                               "console message",
                               std::string("start installer ") + kInstallerFile,
                               std::string("release ") + kInstallerFile,
                               "wait for installer",
                               std::string("release ") + kProgramFile,
                               "box Error: Sorry,you haven't installed winpcap! ",
                           }));
  // The program file receives everything from its offset to the end of the launcher, the
  // installer's bytes included.
  EXPECT_EQ(system.files[kProgramFile], Bytes(system.own.begin() + kProgramOffset, system.own.end()));
  EXPECT_EQ(system.files[kInstallerFile], Bytes(system.own.begin() + kInstallerOffset, system.own.end()));
}

TEST(InstallerStartupInfo, IsShownNormallyWithEveryOtherFieldZero) {
  // The structure's size in the shipped 32-bit launcher, and in the 64-bit test build.
  constexpr DWORD kSize = sizeof(void*) == 4 ? 68 : 104;
  const STARTUPINFOW info = InstallerStartupInfo();
  STARTUPINFOW expected;
  // memcmp below also compares any padding, so the expected structure starts from zeroed memory,
  // not from member values alone.
  std::memset(&expected, 0, sizeof expected);
  expected.cb = kSize;
  // Windows ignores wShowWindow unless this flag is set.
  expected.dwFlags = STARTF_USESHOWWINDOW;
  expected.wShowWindow = SW_SHOWNORMAL;
  EXPECT_EQ(std::memcmp(&info, &expected, sizeof info), 0);
  // Repeats one field of the comparison above so that a wrong size is reported as a number.
  EXPECT_EQ(info.cb, kSize);
}

}  // namespace
}  // namespace quillan::launcher
