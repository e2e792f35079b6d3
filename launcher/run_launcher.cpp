#include "run_launcher.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher_layout.h"
#include "launcher_texts.h"
#include "payload_copy.h"

namespace quillan::launcher {
namespace {

void Show(LauncherSystem& system, const BoxText& box) { system.ShowBox(box.text, box.title); }

bool BothLibrariesIn(const std::string& directory, LauncherSystem& system) {
  for (const char* library : kDriverLibraries) {
    if (!system.Exists((directory + library).c_str())) return false;
  }
  return true;
}

bool DriverPresent(LauncherSystem& system) {
  const std::string system_directory = system.SystemDirectory();
  if (system_directory.empty()) return false;
  for (const char* directory : kDriverDirectories) {
    if (BothLibrariesIn(system_directory + directory, system)) return true;
  }
  return false;
}

void SeekOrSay(std::FILE* own, long offset, LauncherSystem& system) {
  if (std::fseek(own, offset, SEEK_SET) != 0) system.Print(kSeekErrorText);
}

// Writes the installer out, shows the console message and runs the installer
// to its end. An installer file that cannot be created, or that is not what was
// written once the launcher holds it, is neither written to nor started: the
// final check then decides.
void InstallDriver(std::FILE* own, unsigned char* work, LauncherSystem& system) {
  SeekOrSay(own, kInstallerOffset, system);
  PayloadFile* writer = system.CreateForWriting(kInstallerFile);
  if (writer == nullptr) return;
  CopyToEnd(own, writer, work, system);
  PayloadFile* installer = HoldVerified(own, kInstallerOffset, writer, kInstallerFile, work, system);
  if (installer == nullptr) return;

  system.RunConsoleCommand(kConsoleMessage);

  wchar_t commandLine[kInstallerCommandLength];
  for (std::size_t i = 0; i < kInstallerCommandLength; ++i) {
    commandLine[i] = static_cast<wchar_t>(kInstallerFile[i]);
  }
  StartedProcess* process = system.StartInstaller(commandLine);
  // Once started, the installer's own image keeps its file from being written.
  system.Release(installer);
  if (process != nullptr) system.WaitAndClose(process);
}

}  // namespace

int RunLauncher(LauncherSystem& system) {
  if (!system.Exists(kTempDirectory)) {
    system.Print(kTempMissingText);
    system.MakeDirectory(kTempDirectory);
  }

  auto* work = static_cast<unsigned char*>(system.Allocate(kWorkBufferSize));
  if (work == nullptr) {
    Show(system, kOutOfMemoryBox);
    return 1;
  }
  std::memset(work, 0, kWorkBufferSize);

  std::FILE* own = system.OpenOwnFile();
  if (own == nullptr) {
    system.Print(kOwnFileErrorText);
    system.Free(work);
    return 1;
  }

  // A program file that cannot be created, or that is not what was written
  // once held, most often means a copy started from it still runs.
  auto refuse = [&] {
    Show(system, kRunningTwiceBox);
    system.Print(kProgramFileErrorText);
    std::fclose(own);
    system.Free(work);
    return 1;
  };
  PayloadFile* writer = system.CreateForWriting(kProgramFile);
  if (writer == nullptr) return refuse();
  SeekOrSay(own, kProgramOffset, system);
  CopyToEnd(own, writer, work, system);
  std::fflush(own);
  PayloadFile* program = HoldVerified(own, kProgramOffset, writer, kProgramFile, work, system);
  if (program == nullptr) return refuse();

  if (!DriverPresent(system)) InstallDriver(own, work, system);

  std::fclose(own);
  system.Free(work);

  const bool start = DriverPresent(system);
  if (start) system.StartProgram(kProgramFile);
  system.Release(program);
  if (!start) Show(system, kNoDriverBox);
  return 0;
}

}  // namespace quillan::launcher
