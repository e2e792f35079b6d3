// Build step: writes the bash completion script to the file named by its
// one argument.
#include <cstdio>
#include <fstream>

#include "completion_script.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_completion OUTPUT\n", stderr);
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << quillan::cli::BashCompletionScript();
  out.close();
  if (!out) {
    std::fprintf(stderr, "make_completion: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
