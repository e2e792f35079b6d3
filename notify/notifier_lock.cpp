/*
 * Takes an exclusive hold on one inventory and returns it as an object: the hold lasts as long as
 * the object does. TakeNotifierLock chooses by location between a database session's lock and a
 * lock on an open file. Neither way waits for another holder; it fails at once with the reason in
 * `error`.
 */
#include "notifier_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "postgres_connection.h"
#include "postgres_result.h"

namespace quillan::notify {
namespace {

constexpr char kHeldElsewhere[] = "another quillan notify works on this inventory";
// The advisory lock's key: any number the inventory's own locks do not use.
constexpr char kAdvisoryKey[] = "4251772903";

class FileLock : public NotifierLock {
 public:
  explicit FileLock(int fd) : fd_(fd) {}
  ~FileLock() override { ::close(fd_); }

 private:
  int fd_;
};

class AdvisoryLock : public NotifierLock {
 public:
  explicit AdvisoryLock(inventory::Connection c) : c_(std::move(c)) {}

 private:
  inventory::Connection c_;  // the lock goes with the session
};

}  // namespace

std::unique_ptr<NotifierLock> TakeNotifierLock(const std::string& location, std::string& error) {
  if (inventory::IsPostgresLocation(location)) {
    if (!inventory::CheckConnectionText(location, error)) return nullptr;
    inventory::Connection c = inventory::Connect(location, 10, error);
    if (c == nullptr) return nullptr;
    const inventory::Result r(PQexec(c.get(), (std::string("SELECT pg_try_advisory_lock(") +
                                               kAdvisoryKey + ")").c_str()));
    if (!r.Ok(c.get(), error)) return nullptr;
    if (r.Text(0, 0) != "t") {
      error = kHeldElsewhere;
      return nullptr;
    }
    return std::make_unique<AdvisoryLock>(std::move(c));
  }
  // The file stays behind after release. A holder is marked by the flock on the open descriptor,
  // so finding the file there blocks nobody.
  const std::string path = location + "-notify";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0640);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return nullptr;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // The message is built before the close, which could change errno.
    error = errno == EWOULDBLOCK ? kHeldElsewhere : path + ": " + std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<FileLock>(fd);
}

}  // namespace quillan::notify
