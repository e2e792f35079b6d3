/*
 * Sorts a SQLSTATE by the first table prefix it starts with; a code that matches none counts as a
 * failure that may pass.
 */
#include "postgres_refusal.h"

#include <iterator>

namespace quillan::inventory {
namespace {

struct Entry {
  const char* prefix;  // a class ("28") or a full code ("42501")
  RefusalClass refusal;
};

// The most specific prefix comes first.
const Entry kRefusals[] = {
    {"22", {RefusalKind::kRows, "the database refuses the row's data"}},
    {"23", {RefusalKind::kRows, "the row breaks one of the database's rules"}},
    {"28", {RefusalKind::kPermanent, "the database refuses the login"}},
    {"3D", {RefusalKind::kPermanent, "the database does not exist"}},
    {"42501", {RefusalKind::kPermanent, "the database role lacks the rights quillan needs"}},
    {kNewerSchemaState,
     {RefusalKind::kPermanent, "the database holds an inventory of a newer quillan"}},
    {kSensorHeldState,
     {RefusalKind::kPermanent, "another watcher holds the sensor name in the database"}},
};

}  // namespace

RefusalClass ClassOfRefusal(const std::string& sqlState) {
  // A broad class placed above a longer code of the same class would hide it. "23505" matches "23"
  // and gives kRows; "42P01" does not match "42501" and falls through, as does the empty state of
  // a lost connection.
  for (const Entry& e : kRefusals)
    if (sqlState.rfind(e.prefix, 0) == 0) return e.refusal;
  return {RefusalKind::kMayPass, ""};
}

}  // namespace quillan::inventory
