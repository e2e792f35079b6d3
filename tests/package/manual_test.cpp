// The manual page documents what the parser takes: every option the parser
// accepts, taken from its own tables, is an item of the manual's section for
// its command and appears in the synopsis; every command is an item of its
// own.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>

#include "capture_file.h"
#include "command_line.h"
#include "output_shapes.h"

namespace quillan::test {
namespace {

// Roff text as it reads: font changes and quotes gone, "\-" a hyphen.
std::string Plain(std::string line) {
  std::string out;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) {
      if (line[i + 1] == 'f' && i + 2 < line.size()) {
        i += 2;  // \fB, \fR, \fI, \fP
        continue;
      }
      if (line[i + 1] == '-') {
        out += '-';
        ++i;
        continue;
      }
      if (line[i + 1] == '&') {
        ++i;
        continue;
      }
    }
    if (line[i] != '"') out += line[i];
  }
  return out;
}

std::set<std::string> Words(const std::string& text) {
  std::set<std::string> words;
  std::string word;
  for (char c : text + ' ') {
    if (c == ' ' || c == ',' || c == '[' || c == ']' || c == '|' || c == '=') {
      if (!word.empty()) words.insert(word);
      word.clear();
    } else {
      word += c;
    }
  }
  return words;
}

// A line's text without its request (".B", ".BR" ...).
std::string Text(const std::string& line) {
  if (line.empty() || line[0] != '.') return Plain(line);
  const std::size_t space = line.find(' ');
  return space == std::string::npos ? "" : Plain(line.substr(space + 1));
}

struct Manual {
  // Tag words of the items (.TP) under each "SECTION/subsection".
  std::map<std::string, std::set<std::string>> items;
  // Every word under each "SECTION/subsection".
  std::map<std::string, std::set<std::string>> words;
  std::set<std::string> synopsis;
};

Manual ReadManual(const std::string& path) {
  Manual manual;
  std::istringstream in(ReadWholeFile(path));
  std::string line, section, subsection;
  bool tagNext = false;
  while (std::getline(in, line)) {
    if (line.rfind(".SH ", 0) == 0) {
      section = Text(line);
      subsection.clear();
    } else if (line.rfind(".SS ", 0) == 0) {
      subsection = Text(line);
    } else if (line == ".TP") {
      tagNext = true;
      continue;
    } else if (tagNext) {
      for (const std::string& w : Words(Text(line)))
        manual.items[section + "/" + subsection].insert(w);
    }
    for (const std::string& w : Words(Text(line)))
      manual.words[section + "/" + subsection].insert(w);
    if (section == "SYNOPSIS")
      for (const std::string& w : Words(Text(line))) manual.synopsis.insert(w);
    tagNext = false;
  }
  return manual;
}

TEST(Manual, DocumentsEveryOptionTheParserTakes) {
  const Manual manual = ReadManual(QUILLAN_MANUAL);
  ASSERT_FALSE(manual.items.empty()) << "no items read from " << QUILLAN_MANUAL;
  for (const cli::AcceptedOption& o : cli::AcceptedOptions()) {
    const std::string where =
        std::string("OPTIONS/") + (o.command ? o.command : "Any command");
    SCOPED_TRACE(where + " " + o.name);
    const auto items = manual.items.find(where);
    ASSERT_NE(manual.items.end(), items) << "no subsection " << where;
    EXPECT_EQ(1u, items->second.count(o.name));
    EXPECT_EQ(1u, manual.synopsis.count(o.name));
  }
  for (const char* command : cli::CommandNames()) {
    EXPECT_EQ(1u, manual.items.at("COMMANDS/").count(command)) << command;
    EXPECT_EQ(1u, manual.synopsis.count(command)) << command;
  }
}

// Every name of every command's JSON is in the manual's account of it.
TEST(Manual, DocumentsEveryOutputName) {
  const Manual manual = ReadManual(QUILLAN_MANUAL);
  const std::set<std::string>& json = manual.words.at("OUTPUT/JSON objects");
  for (const Shape& shape : kShapes)
    for (const auto& [name, kind] : shape.members)
      EXPECT_EQ(1u, json.count(name)) << shape.command << " " << name;
}

}  // namespace
}  // namespace quillan::test
