// One notifier per inventory: two would each take the same events and tell
// them twice under different ids. SQLite: an flock on a file beside the
// inventory (INVENTORY-notify), which the kernel lets go however the process
// ends; PostgreSQL: a session advisory lock on a connection held for the
// notifier's life.
#pragma once

#include <memory>
#include <string>

namespace quillan::notify {

class NotifierLock {
 public:
  virtual ~NotifierLock() = default;
};

// Null with `error` when another notifier holds it or it cannot be taken.
std::unique_ptr<NotifierLock> TakeNotifierLock(const std::string& location, std::string& error);

}  // namespace quillan::notify
