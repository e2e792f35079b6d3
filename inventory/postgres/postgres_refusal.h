// What a failure from PostgreSQL says about trying again, by its SQLSTATE:
// the rows themselves refused (sent again, they are refused again), the
// watcher refused for good (a login, a database or rights that are not
// there, a schema it cannot write: only an operator mends these), or
// anything else, which may pass (a server away, a lost connection).
#pragma once

#include <string>

namespace quillan::inventory {

enum class RefusalKind { kMayPass, kRows, kPermanent };

struct RefusalClass {
  RefusalKind kind;
  // What the refusal is, as a watcher names it ("" when it may pass).
  const char* name;
};

// quillan's own SQLSTATE-like codes for refusals it finds itself; no server
// sends a code that begins with 'Q'.
inline constexpr char kNewerSchemaState[] = "QS001";
inline constexpr char kSensorHeldState[] = "QS002";

RefusalClass ClassOfRefusal(const std::string& sqlState);

}  // namespace quillan::inventory
