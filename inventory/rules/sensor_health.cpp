/*
 * Judges a sensor's health from its latest heartbeat row and turns that row into named values for
 * display. One ordered table pairs each status and its wording with a test; StatusOf walks it from
 * the top and the first test that holds decides. The adapter tests read the heartbeat's `lost`
 * text, which is split into names and sorted by whether a name ends in the carrier mark.
 * HealthValues joins the judged status with the row's own fields, leaving a value empty where the
 * row has none.
 */
#include "sensor_health.h"

namespace quillan::inventory {
namespace {

bool Stopped(const HeartbeatRow& h, Millis) { return !h.running; }
// Strictly greater: a heartbeat exactly kSilentAfterMs old still counts as heard, and so does one
// stamped later than `now`.
bool Silent(const HeartbeatRow& h, Millis now) { return now - h.time > kSilentAfterMs; }
bool Refused(const HeartbeatRow& h, Millis) { return !h.databaseRefusal.empty(); }
bool Away(const HeartbeatRow& h, Millis) { return h.databaseAwaySince != 0; }
bool AdapterLost(const HeartbeatRow& h, Millis) { return !LostAdapters(h).empty(); }
bool NoCarrier(const HeartbeatRow& h, Millis) { return !CarrierlessAdapters(h).empty(); }
bool Always(const HeartbeatRow&, Millis) { return true; }

struct Judged {
  SensorStatusWord word;
  bool (*holds)(const HeartbeatRow&, Millis now);
};

// The order is the precedence. A stopped watcher's last heartbeat also grows old, so Stopped
// stands before Silent or it would soon read as silent. Always must stay last, since no row after
// it could be reached.
const Judged kJudged[] = {
    {{SensorStatus::kStopped, "stopped", "its watcher stopped (its last heartbeat says so)"},
     Stopped},
    {{SensorStatus::kSilent, "silent", "running, but no heartbeat for more than 3 minutes"},
     Silent},
    {{SensorStatus::kDatabaseRefused, "database-refused",
      "its database refuses it for good (a login, rights, a newer schema); the spool keeps "
      "what is seen"},
     Refused},
    {{SensorStatus::kDatabaseAway, "database-away",
      "its database does not answer; the spool keeps what is seen"},
     Away},
    {{SensorStatus::kAdapterLost, "adapter-lost",
      "an adapter it listened on is gone; it listens on the others and waits for it"},
     AdapterLost},
    {{SensorStatus::kNoCarrier, "no-carrier",
      "an adapter it listens on has no carrier (a pulled cable): its devices' silence is not "
      "counted until the carrier is back"},
     NoCarrier},
    {{SensorStatus::kListening, "listening", "listening on every adapter it uses"}, Always},
};

const std::vector<SensorStatusWord>& Words() {
  // Built once, on the first call, and static because SensorStatusWords hands out a span over it
  // that must outlive the call.
  static const std::vector<SensorStatusWord> words = [] {
    std::vector<SensorStatusWord> out;
    for (const Judged& j : kJudged) out.push_back(j.word);
    return out;
  }();
  return words;
}

std::optional<std::variant<std::string, std::int64_t, std::vector<std::string>>> TextOrNone(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return text;
}

// The caller decides `known`, as the fields mark absence differently: a backlog of 0 is a real
// number, while an away time of 0 means none.
std::optional<std::variant<std::string, std::int64_t, std::vector<std::string>>> NumberOrNone(
    std::int64_t n, bool known) {
  if (!known) return std::nullopt;
  return n;
}

// The names of the `lost` list with the carrier mark (`marked`) or without.
std::vector<std::string> LostList(const HeartbeatRow& beat, bool marked) {
  std::vector<std::string> names;
  const std::string mark = kNoCarrierMark;
  for (std::string& name : AdapterNames(beat.lost)) {
    // The size must exceed the mark's, so a name that is nothing but the mark stays a plain lost
    // name and is never cut to an empty one.
    const bool carrierless =
        name.size() > mark.size() && name.compare(name.size() - mark.size(), mark.size(), mark) == 0;
    if (carrierless != marked) continue;
    if (carrierless) name.resize(name.size() - mark.size());
    names.push_back(std::move(name));
  }
  return names;
}

}  // namespace

std::span<const SensorStatusWord> SensorStatusWords() { return Words(); }

const char* SensorStatusName(SensorStatus state) {
  for (const Judged& j : kJudged)
    if (j.word.state == state) return j.word.word;
  // Reached only for a value that has no row in the table.
  return "listening";
}

SensorStatus StatusOf(const HeartbeatRow& beat, Millis now) {
  for (const Judged& j : kJudged)
    if (j.holds(beat, now)) return j.word.state;
  return SensorStatus::kListening;
}

std::vector<std::string> AdapterNames(const std::string& list) {
  std::vector<std::string> names;
  std::string name;
  for (const char ch : list) {
    if (ch != ' ') {
      // A name ends at a space only if it has letters, so leading, doubled or trailing spaces give
      // no empty names: "a  b " yields "a" and "b".
      name += ch;
    } else if (!name.empty()) {
      names.push_back(std::move(name));
      name.clear();
    }
  }
  if (!name.empty()) names.push_back(std::move(name));
  return names;
}

std::vector<std::string> LostAdapters(const HeartbeatRow& beat) { return LostList(beat, false); }
std::vector<std::string> CarrierlessAdapters(const HeartbeatRow& beat) {
  return LostList(beat, true);
}

std::vector<HealthValue> HealthValues(const HeartbeatRow& h, Millis now) {
  using K = HealthValue::Kind;
  return {
      {"sensor", K::kText, h.sensor},
      {"state", K::kText, std::string(SensorStatusName(StatusOf(h, now)))},
      {"time", K::kTime, h.time},
      {"started", K::kTime, h.started},
      {"listening", K::kNames, AdapterNames(h.listening)},
      {"lost", K::kNames, LostAdapters(h)},
      {"frames", K::kNumber, h.frames},
      {"drops", K::kNumber, h.drops},
      {"events", K::kNumber, h.events},
      {"spool_backlog", K::kNumber, NumberOrNone(h.spoolBacklog, h.spoolBacklog >= 0)},
      {"database_away_since", K::kTime,
       NumberOrNone(h.databaseAwaySince, h.databaseAwaySince != 0)},
      {"database_refusal", K::kText, TextOrNone(h.databaseRefusal)},
      {"no_carrier", K::kNames, CarrierlessAdapters(h)},
  };
}

}  // namespace quillan::inventory
