#include "postgres_server.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "child_process.h"

extern char** environ;

namespace quillan::test {
namespace {

const char kBin[] = "/usr/lib/postgresql/15/bin/";
const char kRole[] = "quillan";
const char kDatabase[] = "quillan";

std::string RandomHex(std::size_t length) {
  std::random_device device;
  std::uniform_int_distribution<int> digit(0, 15);
  std::string out;
  for (std::size_t i = 0; i < length; ++i) out += "0123456789abcdef"[digit(device)];
  return out;
}

// Runs a command and throws with its output when it fails: a fixture that
// cannot start its server must not let the test go on.
std::string MustRun(const std::vector<std::string>& argv) {
  const ProcessResult r = RunProcess(argv);
  if (!r.exited || r.exitCode != 0) {
    std::string command;
    for (const std::string& a : argv) command += a + " ";
    throw std::runtime_error("postgres fixture: " + command + "failed: " + r.err + r.out);
  }
  return r.out;
}

void WriteFile(const std::string& path, const std::string& text, mode_t mode) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    throw std::runtime_error("postgres fixture: cannot write " + path);
  close(fd);
}

std::vector<std::string> AsPostgres(std::vector<std::string> argv) {
  argv.insert(argv.begin(), {"/usr/sbin/runuser", "-u", "postgres", "--"});
  return argv;
}

}  // namespace

PostgresServer::PostgresServer() {
  const passwd* pg = getpwnam("postgres");
  if (pg == nullptr) throw std::runtime_error("postgres fixture: no postgres user (package postgresql)");
  char templ[] = "/tmp/quillan-pg-XXXXXX";
  if (mkdtemp(templ) == nullptr) throw std::runtime_error("postgres fixture: mkdtemp");
  dir_ = templ;
  dataDir_ = dir_ + "/data";
  socketDir_ = dir_ + "/socket";
  passFile_ = dir_ + "/pgpass";
  mkdir(socketDir_.c_str(), 0700);
  if (chown(dir_.c_str(), pg->pw_uid, pg->pw_gid) != 0 ||
      chown(socketDir_.c_str(), pg->pw_uid, pg->pw_gid) != 0)
    throw std::runtime_error("postgres fixture: chown");

  // The guardian stops the server (letting a suspended one go on first, so
  // that it can stop) and removes the directory once our end of its pipe
  // closes: when we are destroyed, or when the test process dies. At a test's time limit ctest kills the test and every process below it,
  // so the guardian leaves that tree (setsid --fork: the copy that goes on
  // is a child of init). It says it is done by closing its standard output.
  int toGuardian[2];
  int fromGuardian[2];
  if (pipe2(toGuardian, O_CLOEXEC) != 0) throw std::runtime_error("postgres fixture: pipe");
  if (pipe2(fromGuardian, O_CLOEXEC) != 0) throw std::runtime_error("postgres fixture: pipe");
  const std::string script =
      "cat >/dev/null; p=$(head -n1 \"$1/postmaster.pid\" 2>/dev/null) && "
      "kill -CONT $p $(pgrep -P $p) 2>/dev/null; /usr/sbin/runuser -u postgres -- " +
      std::string(kBin) + "pg_ctl -D \"$1\" -m immediate -w stop >/dev/null 2>&1; rm -rf \"$2\"";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toGuardian[0], 0);
  posix_spawn_file_actions_adddup2(&actions, fromGuardian[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const char* args[] = {"/usr/bin/setsid", "--fork", "/bin/sh", "-c", script.c_str(),
                        "guardian", dataDir_.c_str(), dir_.c_str(), nullptr};
  pid_t starter = -1;
  const int spawned = posix_spawn(&starter, args[0], &actions, nullptr,
                                  const_cast<char**>(args), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(toGuardian[0]);
  close(fromGuardian[1]);
  guardianPipe_ = toGuardian[1];
  guardianDone_ = fromGuardian[0];
  if (spawned != 0) throw std::runtime_error("postgres fixture: guardian");
  int status = 0;
  waitpid(starter, &status, 0);

  std::random_device device;
  port_ = 20000 + static_cast<int>(device() % 40000);
  password_ = RandomHex(32);
  const std::string adminPassword = RandomHex(32);
  const std::string adminFile = dir_ + "/admin-password";
  WriteFile(adminFile, adminPassword + "\n", 0600);
  if (chown(adminFile.c_str(), pg->pw_uid, pg->pw_gid) != 0)
    throw std::runtime_error("postgres fixture: chown");
  MustRun(AsPostgres({std::string(kBin) + "initdb", "-D", dataDir_, "-U", "postgres",
                      "-A", "scram-sha-256", "--pwfile=" + adminFile, "--no-sync",
                      "--no-instructions", "-E", "UTF8", "--locale=C"}));
  Start();

  // Both passwords reach the server in files, never on a command line.
  WriteFile(passFile_,
            "*:" + std::to_string(port_) + ":*:postgres:" + adminPassword + "\n" +
            "*:" + std::to_string(port_) + ":*:" + kRole + ":" + password_ + "\n", 0600);
  const std::string setup = dir_ + "/setup.sql";
  WriteFile(setup,
            std::string("CREATE ROLE ") + kRole + " LOGIN PASSWORD '" + password_ + "';\n" +
            "CREATE DATABASE " + kDatabase + " OWNER " + kRole + ";\n", 0600);
  MustRun({"/usr/bin/env", "PGPASSFILE=" + passFile_, "/usr/bin/psql", "-X", "-q",
           "-v", "ON_ERROR_STOP=1", "-h", socketDir_, "-p", std::to_string(port_),
           "-U", "postgres", "-d", "postgres", "-f", setup});
  std::remove(setup.c_str());
  uri_ = std::string("postgresql://") + kRole + "@/" + kDatabase + "?host=" + socketDir_ +
         "&port=" + std::to_string(port_);
}

PostgresServer::~PostgresServer() {
  if (suspended_) {
    try {
      Resume();
    } catch (const std::exception&) {
      // the guardian lets the processes go on as well
    }
  }
  if (guardianPipe_ >= 0) close(guardianPipe_);
  if (guardianDone_ >= 0) {
    // Its output ends when it has stopped the server and removed the directory.
    char byte;
    for (;;) {
      const ssize_t n = read(guardianDone_, &byte, 1);
      if (n == 0 || (n < 0 && errno != EINTR)) break;
    }
    close(guardianDone_);
  }
}

void PostgresServer::Start() {
  MustRun(AsPostgres({std::string(kBin) + "pg_ctl", "-D", dataDir_, "-l", dir_ + "/server.log",
                      "-o", "-k " + socketDir_ + " -p " + std::to_string(port_) +
                                " -c listen_addresses='' -c fsync=off",
                      "-w", "-s", "start"}));
  running_ = true;
}

void PostgresServer::Stop() {
  MustRun(AsPostgres({std::string(kBin) + "pg_ctl", "-D", dataDir_, "-m", "immediate", "-w",
                      "-s", "stop"}));
  running_ = false;
}

namespace {

// The server's processes: the postmaster first, then its children.
std::vector<pid_t> ServerProcesses(const std::string& dataDir) {
  std::ifstream pidFile(dataDir + "/postmaster.pid");
  pid_t postmaster = 0;
  if (!(pidFile >> postmaster) || postmaster <= 0)
    throw std::runtime_error("postgres fixture: no postmaster.pid");
  std::vector<pid_t> out{postmaster};
  std::istringstream children(MustRun({"/usr/bin/pgrep", "-P", std::to_string(postmaster)}));
  for (pid_t child; children >> child;) out.push_back(child);
  return out;
}

}  // namespace

void PostgresServer::Suspend() {
  for (const pid_t p : ServerProcesses(dataDir_)) kill(p, SIGSTOP);
  suspended_ = true;
}

void PostgresServer::Resume() {
  for (const pid_t p : ServerProcesses(dataDir_)) kill(p, SIGCONT);
  suspended_ = false;
}

bool PostgresServer::HoldsUnreadRequest() const {
  // ss: "u_str ESTAB RECV-Q SEND-Q LOCAL-PATH ..." for each connection the
  // server accepted on its socket.
  const std::string socket = socketDir_ + "/.s.PGSQL." + std::to_string(port_);
  std::istringstream lines(MustRun({"/usr/bin/ss", "-xH", "state", "established"}));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string netid, local;
    long unread = 0, unsent = 0;
    if (fields >> netid >> unread >> unsent >> local && local == socket && unread > 0) return true;
  }
  return false;
}

void PostgresServer::AddRoleWithoutRights(const std::string& role) {
  const std::string sql = dir_ + "/role.sql";
  WriteFile(sql, "CREATE ROLE " + role + " LOGIN PASSWORD '" + password_ + "';\n", 0600);
  MustRun({"/usr/bin/env", "PGPASSFILE=" + passFile_, "/usr/bin/psql", "-X", "-q",
           "-v", "ON_ERROR_STOP=1", "-h", socketDir_, "-p", std::to_string(port_),
           "-U", "postgres", "-d", "postgres", "-f", sql});
  std::remove(sql.c_str());
  std::ofstream(passFile_, std::ios::app)
      << "*:" << port_ << ":*:" << role << ":" << password_ << "\n";
}

std::string PostgresServer::Query(const std::string& sql) const {
  return MustRun({"/usr/bin/env", "PGPASSFILE=" + passFile_, "/usr/bin/psql", "-X", "-q", "-A",
                  "-t", "-v", "ON_ERROR_STOP=1", "-d", uri_, "-c", sql});
}

}  // namespace quillan::test
