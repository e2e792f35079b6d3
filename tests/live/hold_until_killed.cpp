// Makes what a live test makes (it runs inside netns-run's namespaces) and a
// PostgreSQL server, says so, and waits to be killed: the test of what a
// test killed at its time limit leaves behind.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "postgres_server.h"

int main() {
  const quillan::test::PostgresServer server;
  const char* prefix = std::getenv("QLV_PREFIX");
  std::printf("held: %s %s\n", prefix != nullptr ? prefix : "-", server.Dir().c_str());
  std::fflush(stdout);
  for (;;) pause();
}
