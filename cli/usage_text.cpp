#include "usage_text.h"

#include <cstring>
#include <vector>

#include "command_line.h"

namespace quillan::cli {
namespace {

constexpr std::size_t kWidth = 79;
// Where the help of an option, and of a command in the list, begins.
constexpr std::size_t kOptionHelpColumn = 24;
constexpr std::size_t kCommandHelpColumn = 11;

bool BelongsTo(const AcceptedOption& o, const char* command) {
  return o.command != nullptr && std::strcmp(o.command, command) == 0;
}

std::string OptionWord(const AcceptedOption& o) {
  return o.value == nullptr ? o.name : std::string(o.name) + " " + o.value;
}

// "[-i NAME]... [--json|--csv]": the options of a command as the synopsis
// shows them, those of one group together.
std::vector<std::string> SynopsisWords(const DeclaredCommand& command) {
  std::vector<std::string> words;
  if (*command.operands != '\0') words.emplace_back(command.operands);
  int lastGroup = 0;
  for (const AcceptedOption& o : AcceptedOptions()) {
    if (!BelongsTo(o, command.name)) continue;
    // Appended piece by piece: GCC 12 warns falsely on "x" + std::string.
    std::string word(1, o.group != 0 && o.group == lastGroup ? '|' : '[');
    word += OptionWord(o);
    if (word[0] == '|') {
      words.back().insert(words.back().size() - 1, word);
      continue;
    }
    lastGroup = o.group;
    word += o.repeatable ? "]..." : "]";
    words.push_back(word);
  }
  return words;
}

// `lead` and "quillan COMMAND", then the words, wrapped under the first.
std::string Synopsis(const DeclaredCommand& command, const std::string& lead) {
  std::string text = lead + "quillan " + command.name;
  const std::size_t indent = text.size() + 1;
  std::size_t lineStart = 0;
  for (const std::string& word : SynopsisWords(command)) {
    if (text.size() - lineStart + 1 + word.size() > kWidth) {
      text += '\n';
      lineStart = text.size();
      text.append(indent - 1, ' ');
    }
    text += ' ' + word;
  }
  return text + '\n';
}

// `label` in the first column, then the lines of `help` from `column` on; a
// label too long for the column gets its help on the lines below.
std::string Item(const std::string& label, const char* help, std::size_t column) {
  std::string text = label;
  if (label.size() + 1 >= column) {
    text += '\n';
    text.append(column, ' ');
  } else {
    text.append(column - label.size(), ' ');
  }
  for (const char* line = help; *line != '\0';) {
    const char* end = std::strchr(line, '\n');
    if (line != help) text.append(column, ' ');
    text.append(line, end);
    text += '\n';
    line = end + 1;
  }
  return text;
}

}  // namespace

std::string UsageText() {
  std::string text;
  const std::vector<DeclaredCommand> commands = DeclaredCommands();
  for (const DeclaredCommand& c : commands)
    text += Synopsis(c, text.empty() ? "Usage: " : "       ");
  text += "       quillan --help | --version\n\n";
  for (const DeclaredCommand& c : commands) text += Item(c.name, c.summary, kCommandHelpColumn);
  return text + "\nA command's options: quillan COMMAND --help\n";
}

std::string CommandHelp(const std::string& command) {
  for (const DeclaredCommand& c : DeclaredCommands()) {
    if (command != c.name) continue;
    std::string text = Synopsis(c, "Usage: ") + "\n" + c.summary;
    bool first = true;
    for (const AcceptedOption& o : AcceptedOptions()) {
      if (!BelongsTo(o, c.name)) continue;
      text += first ? "\nOptions:\n" : "";
      first = false;
      text += Item("  " + OptionWord(o), o.help, kOptionHelpColumn);
    }
    return text;
  }
  return "";
}

std::string UsageHint(const std::string& command) {
  return "see 'quillan " + (command.empty() ? std::string() : command + " ") + "--help'";
}

}  // namespace quillan::cli
