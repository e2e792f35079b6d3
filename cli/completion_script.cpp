#include "completion_script.h"

#include <cstring>

#include "command_line.h"

namespace quillan::cli {
namespace {

// How the value of an option, or an operand, is completed; options missing
// here get no suggestion for their value.
struct ValueCompletion {
  const char* word;  // option name, or command name for its operands
  const char* action;
};
constexpr char kInterfaces[] =
    "COMPREPLY=($(compgen -W \"$(ls /sys/class/net 2>/dev/null)\" -- \"$cur\"))";
constexpr char kFiles[] = "compopt -o filenames; COMPREPLY=($(compgen -f -- \"$cur\"))";
const ValueCompletion kOptionValues[] = {
    {"-i", kInterfaces}, {"--log", kFiles}, {"--db", kFiles}, {"--exec", kFiles}};
const ValueCompletion kOperands[] = {{"read", kFiles}};
// Commands that read standard input (a live stream) for the operand "-".
const char* const kStandardInputOperand[] = {"read"};

template <std::size_t N>
const char* ActionFor(const ValueCompletion (&table)[N], const char* word) {
  for (const ValueCompletion& v : table)
    if (std::strcmp(v.word, word) == 0) return v.action;
  return nullptr;
}

void AddWord(std::string& words, const char* word) {
  if (!words.empty()) words += ' ';
  words += word;
}

// The options a command takes, those taken anywhere included.
std::string OptionsOf(const char* command) {
  std::string words;
  for (const AcceptedOption& o : AcceptedOptions())
    if (o.command == nullptr || std::strcmp(o.command, command) == 0) AddWord(words, o.name);
  return words;
}

std::string CommandWords() {
  std::string words;
  for (const char* c : CommandNames()) AddWord(words, c);
  return words;
}

// How the operands of `command` are completed; empty: not at all.
std::string OperandAction(const char* command) {
  // `quillan help COMMAND`
  if (std::strcmp(command, "help") == 0)
    return "COMPREPLY=($(compgen -W \"" + CommandWords() + "\" -- \"$cur\"))";
  const char* action = ActionFor(kOperands, command);
  return action != nullptr ? action : "";
}

std::string CommandCase(const char* command) {
  std::string text = "    " + std::string(command) + ")\n";
  std::string valueCases;
  for (const AcceptedOption& o : AcceptedOptions()) {
    if (o.command == nullptr || std::strcmp(o.command, command) != 0 || !o.takesValue)
      continue;
    const char* action = ActionFor(kOptionValues, o.name);
    valueCases += "        " + std::string(o.name) + ") " + (action ? action : ":") +
                  "; return ;;\n";
  }
  if (!valueCases.empty()) text += "      case \"$prev\" in\n" + valueCases + "      esac\n";
  const std::string operands = OperandAction(command);
  std::string words = OptionsOf(command);
  for (const char* c : kStandardInputOperand)
    if (std::strcmp(c, command) == 0) AddWord(words, "-");
  text += "      if [[ $cur == -* ]]; then\n"
          "        COMPREPLY=($(compgen -W \"" + words + "\" -- \"$cur\"))\n";
  if (!operands.empty()) text += "      else\n        " + operands + "\n";
  text += "      fi ;;\n";
  return text;
}

}  // namespace

std::string BashCompletionScript() {
  std::string first = CommandWords();
  for (const AcceptedOption& o : AcceptedOptions())
    if (o.command == nullptr) AddWord(first, o.name);

  std::string script =
      "# bash completion for quillan(1); written by the build from the\n"
      "# program's own option tables.\n"
      "_quillan() {\n"
      "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
      "  COMPREPLY=()\n"
      "  if [ \"$COMP_CWORD\" -eq 1 ]; then\n"
      "    COMPREPLY=($(compgen -W \"" + first + "\" -- \"$cur\"))\n"
      "    return\n"
      "  fi\n"
      "  case ${COMP_WORDS[1]} in\n";
  for (const char* c : CommandNames()) script += CommandCase(c);
  script +=
      "  esac\n"
      "}\n"
      "complete -F _quillan quillan\n";
  return script;
}

}  // namespace quillan::cli
