#include "commands.h"

int main(int argc, char** argv) { return quillan::cli::Main(argc, argv); }
