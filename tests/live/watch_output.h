// What the watch tests read: a scratch directory of their own, the lines
// and JSON members the watcher prints, and an event as one comparable text.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace quillan::test {

// A directory of this test's own, removed with everything in it.
struct ScratchDir {
  explicit ScratchDir(const std::string& name)
      : path(std::filesystem::temp_directory_path() /
             ("quillan-watch-" + std::to_string(getpid()) + "-" + name)) {
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~ScratchDir() { std::filesystem::remove_all(path); }
  std::string operator/(const std::string& name) const { return (path / name).string(); }
  std::filesystem::path path;
};

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

// One member of a JSON line the program printed (its texts hold no quotes);
// empty for null.
inline std::string Field(const std::string& line, const std::string& name) {
  const std::regex member("\"" + name + "\":(\"([^\"]*)\"|([0-9]+)|null)");
  std::smatch m;
  if (!std::regex_search(line, m, member)) return "?";
  return m[2].matched ? m[2].str() : m[3].str();
}

// An event as "sensor#sequence kind mac ip old_ip adapter old_adapter".
inline std::string EventKey(const std::string& line) {
  return Field(line, "sensor") + "#" + Field(line, "sequence") + " " + Field(line, "event") +
         " " + Field(line, "mac") + " " + Field(line, "ip") + " " + Field(line, "old_ip") + " " +
         Field(line, "adapter") + " " + Field(line, "old_adapter");
}

}  // namespace quillan::test
