// A throw-away PostgreSQL server for one test: Debian's PostgreSQL 15 run as
// the postgres user in a temporary directory, reachable only through a Unix
// socket of its own, with a password-protected role and database. The test
// gets a connection URI without the password and a password file for libpq.
// Everything is stopped and removed when the object goes, and by a guardian
// process when the test dies without unwinding (a crash, SIGKILL, ctest's
// kill at the time limit).
#pragma once

#include <string>

namespace quillan::test {

class PostgresServer {
 public:
  PostgresServer();
  ~PostgresServer();
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  // The directory that holds everything: data, socket, log, password file.
  const std::string& Dir() const { return dir_; }
  // postgresql://ROLE@/DATABASE?host=SOCKDIR&port=PORT: no password in it.
  const std::string& Uri() const { return uri_; }
  // A libpq password file (mode 0600) that holds the role's password.
  const std::string& PassFile() const { return passFile_; }
  const std::string& Password() const { return password_; }
  const std::string& SocketDir() const { return socketDir_; }
  int Port() const { return port_; }

  // Stops at once, as a crash would (pg_ctl -m immediate); Start brings the
  // same cluster back on the same socket.
  void Stop();
  void Start();
  bool Running() const { return running_; }

  // Stops every process of the server (SIGSTOP), as a hung host would look
  // to its clients: connections stay open and nothing answers. Resume, the
  // destructor and the guardian let them go on (SIGCONT).
  void Suspend();
  void Resume();
  // True when a client's request waits unread on one of the server's
  // connections (a suspended server holds it).
  bool HoldsUnreadRequest() const;

  // Adds a login role that may connect and nothing more, with the role's
  // password, which the password file then holds for it too.
  void AddRoleWithoutRights(const std::string& role);

  // Runs one SQL text as the role through psql; returns its unaligned,
  // tuples-only output. Throws when psql fails.
  std::string Query(const std::string& sql) const;

 private:
  std::string dir_;        // everything lives under here
  std::string dataDir_;
  std::string socketDir_;
  std::string passFile_;
  std::string password_;
  std::string uri_;
  int port_ = 0;
  bool running_ = false;
  bool suspended_ = false;
  int guardianPipe_ = -1;  // its end closes when we go, however we go
  int guardianDone_ = -1;
};

}  // namespace quillan::test
