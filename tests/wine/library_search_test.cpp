// The start-up restriction of the library search, in a process of its own
// (it cannot be undone): a library planted beside the program or in the
// current directory is found by name before it and not after; the system
// directory's libraries and loads by full path still work.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "library_search.h"

namespace {

// Any library will do; the test capture library's Packet.dll is at hand.
constexpr char kSomeLibrary[] = QUILLAN_TEST_LIBRARY;

std::string ProgramDirectory() {
  char path[MAX_PATH] = "";
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string directory = path;
  return directory.substr(0, directory.find_last_of('\\') + 1);
}

std::string CurrentDirectory() {
  char path[MAX_PATH] = "";
  GetCurrentDirectoryA(MAX_PATH, path);
  return std::string(path) + "\\";
}

// Loads by name and unloads again; true when the name was found.
bool FoundByName(const char* name) {
  HMODULE module = LoadLibraryA(name);
  if (module != nullptr) FreeLibrary(module);
  return module != nullptr;
}

class Planted {
 public:
  explicit Planted(std::string path) : path_(std::move(path)) {
    EXPECT_TRUE(CopyFileA(kSomeLibrary, path_.c_str(), FALSE)) << path_;
  }
  ~Planted() { DeleteFileA(path_.c_str()); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

TEST(LibrarySearch, PlantedLibrariesAreNotFoundByNameOnceRestricted) {
  char temp[MAX_PATH] = "";
  GetTempPathA(MAX_PATH, temp);
  const std::string scratch =
      std::string(temp) + "quillan-library-search-" + std::to_string(GetCurrentProcessId());
  ASSERT_TRUE(CreateDirectoryA(scratch.c_str(), nullptr));
  ASSERT_TRUE(SetCurrentDirectoryA(scratch.c_str()));
  const std::string beside_name = "quillan_planted_beside_" + std::to_string(GetCurrentProcessId()) + ".dll";
  {
    const Planted beside(ProgramDirectory() + beside_name);
    const Planted current(CurrentDirectory() + "quillan_planted_current.dll");
    // What a program without the restriction finds.
    EXPECT_TRUE(FoundByName(beside_name.c_str()));
    EXPECT_TRUE(FoundByName("quillan_planted_current.dll"));

    quillan::RestrictLibrarySearchToSystemDirectory();

    EXPECT_FALSE(FoundByName(beside_name.c_str()));
    EXPECT_FALSE(FoundByName("quillan_planted_current.dll"));
    EXPECT_TRUE(FoundByName("version.dll"));
    EXPECT_TRUE(FoundByName(current.Path().c_str()));
  }
  SetCurrentDirectoryA(temp);
  RemoveDirectoryA(scratch.c_str());
}

}  // namespace
