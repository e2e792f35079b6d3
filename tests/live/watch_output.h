// What the watch tests read: a scratch directory of their own, the lines
// and JSON members the watcher prints, and an event as one comparable text.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "scratch_dir.h"

namespace quillan::test {

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

// One member of a JSON line the program printed (its texts hold no quotes):
// a text or a number, empty for null, "?" when the line holds none of these
// under that name.
// Plain searching, not std::regex: a flood's checks read tens of thousands of
// lines, and a regular expression per member made them take minutes (far
// more under the sanitizers).
inline std::string Field(const std::string& line, const std::string& name) {
  const std::string key = "\"" + name + "\":";
  const std::size_t at = line.find(key);
  if (at == std::string::npos) return "?";
  const std::size_t from = at + key.size();
  if (line.compare(from, 4, "null") == 0) return "";
  if (from < line.size() && line[from] == '[') {
    // An array of names: its items joined by single spaces.
    const std::size_t end = line.find(']', from);
    if (end == std::string::npos) return "?";
    std::string items;
    for (std::size_t at = line.find('"', from); at < end; at = line.find('"', at + 1)) {
      const std::size_t close = line.find('"', at + 1);
      items += (items.empty() ? "" : " ") + line.substr(at + 1, close - at - 1);
      at = close;
    }
    return items;
  }
  if (from < line.size() && line[from] == '"') {
    const std::size_t end = line.find('"', from + 1);
    return end == std::string::npos ? "?" : line.substr(from + 1, end - from - 1);
  }
  std::size_t end = from;
  while (end < line.size() && line[end] >= '0' && line[end] <= '9') ++end;
  return end == from ? "?" : line.substr(from, end - from);
}

// An event as "sensor#sequence kind mac ip old_ip adapter old_adapter".
inline std::string EventKey(const std::string& line) {
  return Field(line, "sensor") + "#" + Field(line, "sequence") + " " + Field(line, "event") +
         " " + Field(line, "mac") + " " + Field(line, "ip") + " " + Field(line, "old_ip") + " " +
         Field(line, "adapter") + " " + Field(line, "old_adapter");
}

}  // namespace quillan::test
