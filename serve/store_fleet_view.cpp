#include "store_fleet_view.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <map>
#include <set>

#include "notifier_health.h"
#include "device_watch.h"
#include "fleet_cursor.h"
#include "fleet_request.h"
#include "fresh_answers.h"
#include "inventory_store.h"
#include "reader_queries.h"
#include "reopening_reader.h"
#include "sensor_health.h"
#include "shown_counts.h"

namespace quillan::serve {
namespace {

namespace inv = quillan::inventory;

// Both enums list the same words in the same order (fleet_names.cpp).
inv::DeviceSort ToInventory(DeviceColumn c) { return static_cast<inv::DeviceSort>(c); }

// A device as readers show it: `unwatched` where its sensor does not listen
// now (device_watch.h).
Device FromRow(const inv::DeviceRow& row, const inv::DeviceWatch& watch) {
  Device shown = row;
  shown.state = watch.Shown(row);
  return shown;
}

// Where the sensors listen now, from their latest heartbeats.
bool WatchNow(inv::InventoryReader& reader, inv::DeviceWatch& watch, std::string& error) {
  const Millis now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  return reader.VisitHeartbeats("", [&](const inv::HeartbeatRow& h) {
    watch.Add(h, now);
    return true;
  }, error);
}

Heartbeat FromRow(const inv::HeartbeatRow& row) {
  Heartbeat h;
  h.time = row.time;
  h.frames = static_cast<std::uint64_t>(row.frames);
  h.drops = static_cast<std::uint64_t>(row.drops);
  h.lostAdapters = inv::LostAdapters(row).size();
  h.spoolBacklog = static_cast<std::uint64_t>(std::max<std::int64_t>(row.spoolBacklog, 0));
  h.stored = row;
  return h;
}

bool Number(const std::string& text, std::int64_t& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

std::string EventCursor(const Event& e) {
  return EncodeCursor({std::to_string(e.time), e.sensor, std::to_string(e.sequence)});
}

std::optional<inv::EventKey> EventKeyOf(const std::string& cursor) {
  const auto fields = DecodeCursor(cursor, 3);
  inv::EventKey key;
  if (!fields || !Number((*fields)[0], key.time) || !Number((*fields)[2], key.sequence))
    return std::nullopt;
  key.sensor = (*fields)[1];
  return key;
}

inv::DeviceFilter FilterOf(const DeviceQuery& q) {
  inv::DeviceFilter f;
  if (q.state) f.state = q.state;
  f.sensor = q.sensor;
  f.model = q.model;
  f.search = q.search;
  f.network = inv::ParseIpv4Network(q.network);  // read from the request: valid or empty
  f.macPrefix = q.macPrefix;
  f.vlan = q.vlan;
  return f;
}

// The IPv6 addresses of each device listed, beside the rows.
bool Ipv6Of(inv::InventoryReader& reader, DevicePage& page, std::string& error) {
  page.ipv6.clear();
  std::set<std::string> macs;
  for (const Device& d : page.devices) macs.insert(d.mac);
  for (const std::string& mac : macs)
    if (!reader.VisitIpv6Addresses(mac, [&](const inv::Ipv6AddressRow& a) {
          page.ipv6[{a.sensor, a.mac}].push_back(a);
          return true;
        }, error))
      return false;
  return true;
}

// Readers lent to one call at a time: a SQLite file reads in parallel
// beside its writer, a PostgreSQL connection answers one query at a time.
// Lent in the order asked: with more workers than readers, a waiter woken
// by chance could be passed over for as long as the load lasts.
class ReaderPool {
 public:
  class Lease {
   public:
    Lease(ReaderPool& pool) : pool_(pool), reader_(pool.Take()) {}
    ~Lease() { pool_.Give(std::move(reader_)); }
    inv::InventoryReader* operator->() { return reader_.get(); }
    inv::InventoryReader& operator*() { return *reader_; }

   private:
    ReaderPool& pool_;
    std::unique_ptr<inv::InventoryReader> reader_;
  };

  void Add(std::unique_ptr<inv::InventoryReader> reader) { free_.push_back(std::move(reader)); }

 private:
  std::unique_ptr<inv::InventoryReader> Take() {
    std::unique_lock<std::mutex> hold(lock_);
    const std::uint64_t ticket = nextTicket_++;
    freed_.wait(hold, [&] { return ticket == serving_ && !free_.empty(); });
    auto reader = std::move(free_.back());
    free_.pop_back();
    ++serving_;
    if (!free_.empty()) freed_.notify_all();  // the next in line may take one too
    return reader;
  }
  void Give(std::unique_ptr<inv::InventoryReader> reader) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      free_.push_back(std::move(reader));
    }
    freed_.notify_all();
  }

  std::mutex lock_;
  std::condition_variable freed_;
  std::vector<std::unique_ptr<inv::InventoryReader>> free_;
  std::uint64_t nextTicket_ = 0;  // the next caller's place in line
  std::uint64_t serving_ = 0;     // the place whose turn it is
};

class StoreFleetView final : public FleetView {
 public:
  ReaderPool& Pool() { return pool_; }

  bool Devices(const DeviceQuery& q, Shared<DevicePage>& out, std::string& error) override {
    // First screens are what many look at; later pages and exports walk on.
    if (!q.after.empty() || q.limit > kSharedPageRows) {
      auto page = std::make_shared<DevicePage>();
      if (!DevicesNow(q, *page, error)) return false;
      out = std::move(page);
      return true;
    }
    return devicePages_.Get(DeviceQueryText(q), out, error,
                            [&](DevicePage& page, std::string& why) { return DevicesNow(q, page, why); });
  }

  bool DevicesNow(const DeviceQuery& q, DevicePage& out, std::string& error) {
    out = {};
    inv::DeviceListQuery list;
    list.filter = FilterOf(q);
    list.sort = ToInventory(q.sort);
    list.descending = q.descending;
    list.limit = q.limit + 1;  // one more: whether a next page exists
    if (!q.after.empty()) {
      const auto fields = DecodeCursor(q.after, 3);
      if (!fields) return BadCursor(error);
      list.after = inv::DeviceKey{(*fields)[0], (*fields)[1], (*fields)[2]};
      std::int64_t ignored;
      if ((q.sort == DeviceColumn::kFirstSeen || q.sort == DeviceColumn::kLastSeen) &&
          !Number(list.after->value, ignored))
        return BadCursor(error);
    }
    ReaderPool::Lease reader(pool_);
    inv::DeviceWatch watch;
    if (!WatchNow(*reader, watch, error)) return false;
    list.filter.unheard = watch.Where();
    if (!ChooseThrough(*reader, list.filter, error)) return false;
    std::vector<inv::CountRow> counted;
    if (!reader->Count(inv::CountOf::kDevices, list.filter, kMatchingCountLimit, counted, error))
      return false;
    out.matching = counted.empty() ? 0 : counted[0].count;
    out.matchingAtLeast = out.matching >= kMatchingCountLimit;
    // Which plan finds the page depends on where the matches lie in the
    // order, which no planner here knows: many matches are tried first in
    // a short walk down the order; few, or a walk that found too few, are
    // sorted.
    list.sortMatches = true;
    list.walkAtMost = out.matchingAtLeast ? kWalkRows : 0;
    if (!ListPage(*reader, list, q.limit, watch, out, error)) return false;
    // Only a page with one beyond it shows the walk went far enough: the
    // matches it did not reach may still fill this one.
    if (list.walkAtMost != 0 && out.next.empty()) {
      list.walkAtMost = 0;
      if (!ListPage(*reader, list, q.limit, watch, out, error)) return false;
    }
    return Ipv6Of(*reader, out, error);
  }

  // Whether the writers' counts give the devices `term` alone leaves (a
  // few rows read, however many it leaves).
  static bool Tallied(const inv::DeviceFilter& filter, inv::FilterTerm term) {
    using T = inv::FilterTerm;
    if (term == T::kState)
      return filter.unheard.Empty() || filter.state == inv::DeviceState::kGone;
    return term == T::kSensor || term == T::kModel;
  }

  // Which of the filter's terms the devices are found through: the one that
  // alone leaves fewest, each counted up to where a page's count stops (a
  // few thousand index entries at most, where a planner's guess can cost
  // a walk of the whole fleet). The first of those that leave as many wins:
  // the terms come in the order of how few they commonly leave. Where every
  // term leaves that many, those the writers' counts answer are counted
  // again a few times further: a rare state among a million devices still
  // leaves tens of thousands, and a broad search hundreds of thousands.
  static bool ChooseThrough(inv::InventoryReader& reader, inv::DeviceFilter& filter,
                            std::string& error) {
    const std::vector<inv::FilterTerm> terms = inv::TermsOf(filter);
    if (terms.size() == 1) filter.through = terms[0];
    if (terms.size() <= 1) return true;
    // The devices `term` alone leaves, counted up to `atMost`.
    const auto leaves = [&](inv::FilterTerm term, std::uint64_t atMost, std::uint64_t& n) {
      std::vector<inv::CountRow> counted;
      if (!reader.Count(inv::CountOf::kDevices, inv::OnlyTerm(filter, term), atMost, counted, error))
        return false;
      n = counted.empty() ? 0 : counted[0].count;
      return true;
    };
    std::optional<inv::FilterTerm> best;
    std::uint64_t fewest = 0;
    for (const inv::FilterTerm term : terms) {
      std::uint64_t n = 0;
      if (!leaves(term, kMatchingCountLimit, n)) return false;
      if (!best || n < fewest) {
        best = term;
        fewest = n;
      }
    }
    filter.through = best;
    if (fewest < kMatchingCountLimit) return true;
    std::uint64_t furthest = kFurtherCount;
    for (const inv::FilterTerm term : terms) {
      std::uint64_t n = 0;
      if (!Tallied(filter, term)) continue;
      if (!leaves(term, kFurtherCount, n)) return false;
      if (n < furthest) {
        filter.through = term;
        furthest = n;
      }
    }
    return true;
  }

  // `limit` devices of `list` (asked for one more) and the cursor after
  // them when there are more.
  static bool ListPage(inv::InventoryReader& reader, const inv::DeviceListQuery& list,
                       std::size_t limit, const inv::DeviceWatch& watch, DevicePage& out,
                       std::string& error) {
    out.devices.clear();
    out.next.clear();
    std::optional<inv::DeviceKey> last;
    return reader.ListDevices(list, [&](const inv::DeviceRow& row) {
      if (out.devices.size() == limit) {
        if (last) out.next = EncodeCursor({last->value, last->mac, last->sensor});
        return false;
      }
      out.devices.push_back(FromRow(row, watch));
      last = inv::KeyOf(row, list.sort);
      return true;
    }, error);
  }

  bool DeviceByMac(const std::string& mac, DeviceHistory& out, std::string& error) override {
    out = {};
    inv::DeviceListQuery list;
    list.filter.macPrefix = mac;
    ReaderPool::Lease reader(pool_);
    inv::DeviceWatch watch;
    if (!WatchNow(*reader, watch, error)) return false;
    if (!reader->ListDevices(list, [&](const inv::DeviceRow& row) {
          if (row.mac == mac) out.rows.push_back(FromRow(row, watch));
          return true;
        }, error))
      return false;
    if (out.rows.empty()) {
      error.clear();
      return false;
    }
    inv::DeviceHistory history;
    inv::EventListQuery events;
    events.mac = mac;
    if (!reader->ListEvents(events, [&](const inv::EventRow& row) {
          history.Add(row);
          out.events.push_back(row);
          return true;
        }, error))
      return false;
    if (!reader->VisitIpv6Addresses(mac, [&](const inv::Ipv6AddressRow& a) {
          history.Add(a);
          out.ipv6.push_back(a);
          return true;
        }, error))
      return false;
    out.intervals = history.Intervals();
    std::reverse(out.events.begin(), out.events.end());
    return true;
  }

  bool Events(const EventQuery& q, EventPage& out, std::string& error) override {
    out = {};
    inv::EventListQuery list;
    list.sensor = q.sensor;
    list.mac = q.mac;
    list.vlan = q.vlan;
    list.since = q.since;
    if (!q.kind.empty()) {
      list.kind = inv::EventKindFromName(q.kind);
      if (!list.kind) return true;  // a kind no store holds: no events
    }
    if (q.newerThan) {
      // In the order received, for a live page to append: one that came
      // late, with an earlier time, is not passed over.
      out.newest = *q.newerThan;
      if (!(list.afterArrival = ArrivalOf(*q.newerThan))) return BadCursor(error);
      list.byArrival = true;
      list.limit = q.limit;
      ReaderPool::Lease reader(pool_);
      return reader->ListEvents(list, [&](const inv::EventRow& row) {
        out.events.push_back(row);
        out.newest = ArrivalCursor(row.arrival);
        return true;
      }, error);
    }
    if (!q.after.empty() && !(list.after = EventKeyOf(q.after))) return BadCursor(error);
    list.newestFirst = true;
    list.limit = q.limit + 1;
    ReaderPool::Lease reader(pool_);
    if (q.after.empty()) {
      // The first page shows what was received up to the last number read
      // here, and a live page goes on from it: each event once, on the
      // page or after it.
      std::int64_t received = 0;
      inv::EventListQuery last;
      last.byArrival = true;
      last.newestFirst = true;
      last.limit = 1;
      if (!reader->ListEvents(last, [&](const inv::EventRow& row) {
            received = row.arrival;
            return false;
          }, error))
        return false;
      list.arrivedBy = received;
      out.newest = ArrivalCursor(received);
    }
    if (!reader->ListEvents(list, [&](const inv::EventRow& row) {
          if (out.events.size() == q.limit) {
            if (!out.events.empty()) out.next = EventCursor(out.events.back());
            return false;
          }
          out.events.push_back(row);
          return true;
        }, error))
      return false;
    return true;
  }

  // The overview and the metrics ask for every sensor's health, two walks a
  // sensor: one answer serves all calls for a few seconds.
  bool Sensors(std::vector<Sensor>& out, std::string& error) override {
    Shared<std::vector<Sensor>> shared;
    if (!sensors_.Get("", shared, error, [&](std::vector<Sensor>& sensors, std::string& why) {
          return SensorsNow(sensors, why);
        }))
      return false;
    out = *shared;
    return true;
  }

  bool SensorsNow(std::vector<Sensor>& out, std::string& error) {
    out.clear();
    // The devices and events of each sensor as the shared counts have them;
    // asked before the lease, since the counts may take a reader of their own.
    Shared<FleetCounts> counts;
    if (!Counts(counts, error)) return false;
    NotifierFigures notifier;
    Notifier(notifier);
    ReaderPool::Lease reader(pool_);
    std::map<std::string, inv::HeartbeatRow> beats;
    if (!reader->VisitHeartbeats("", [&](const inv::HeartbeatRow& h) {
          beats.emplace(h.sensor, h);
          return true;
        }, error))
      return false;
    std::set<std::string> names;
    for (const auto& [name, beat] : beats) names.insert(name);
    for (const auto& [name, devices] : counts->bySensor) names.insert(name);
    for (const auto& [kindAndSensor, events] : counts->eventsByKindAndSensor)
      names.insert(kindAndSensor.second);
    for (const std::string& name : names) {
      Sensor s;
      s.name = name;
      if (notifier.Present()) {
        const auto backlog = notifier.backlog.find(name);
        s.notifyBacklog = backlog == notifier.backlog.end() ? 0 : backlog->second;
      }
      if (const auto devices = counts->bySensor.find(name); devices != counts->bySensor.end())
        s.devices = devices->second;
      // Each a walk of one row down the sensor's index.
      inv::DeviceListQuery latest;
      latest.filter.sensor = name;
      latest.sort = inv::DeviceSort::kLastSeen;
      latest.descending = true;
      latest.limit = 1;
      inv::EventListQuery lastEvent;
      lastEvent.sensor = name;
      lastEvent.newestFirst = true;
      lastEvent.limit = 1;
      if (!reader->ListDevices(latest, [&](const inv::DeviceRow& row) {
            s.lastDeviceSeen = row.lastSeen;
            return false;
          }, error) ||
          !reader->ListEvents(lastEvent, [&](const inv::EventRow& row) {
            s.lastEvent = row.time;
            return false;
          }, error))
        return false;
      if (const auto beat = beats.find(name); beat != beats.end())
        s.heartbeat = FromRow(beat->second);
      out.push_back(std::move(s));
    }
    return true;
  }

  // Every page asks for the counts for its filter lists: one answer serves
  // all calls for a few seconds.
  bool Counts(Shared<FleetCounts>& out, std::string& error) override {
    return counts_.Get("", out, error,
                       [&](FleetCounts& counts, std::string& why) { return CountNow(counts, why); });
  }

  bool CountNow(FleetCounts& out, std::string& error) {
    out = {};
    ReaderPool::Lease reader(pool_);
    inv::DeviceWatch watch;
    if (!WatchNow(*reader, watch, error) ||
        !inv::CountShownDevices(*reader, watch, out.bySensorStateAndModel, error))
      return false;
    for (const auto& [group, n] : out.bySensorStateAndModel) {
      const auto& [sensor, state, model] = group;
      // A state this reader does not know yet still counts everywhere else.
      if (const auto known = inv::DeviceStateFromName(state)) out.byState[*known] += n;
      out.byModel[model] += n;
      out.bySensor[sensor] += n;
      out.devices += n;
    }
    std::vector<inv::CountRow> rows;
    if (!reader->Count(inv::CountOf::kEventsByKindAndSensor, {}, 0, rows, error)) return false;
    for (const inv::CountRow& r : rows) {
      const std::size_t space = r.group.find(' ');
      out.eventsByKindAndSensor[{r.group.substr(0, space), r.group.substr(space + 1)}] = r.count;
    }
    return true;
  }

  bool Problems(Shared<std::vector<Device>>& out, std::string& error) override {
    return problems_.Get("", out, error, [&](std::vector<Device>& devices, std::string& why) {
      return ProblemsNow(devices, why);
    });
  }

  // One walk of the state index per state that is not online, as shown:
  // each stored state that is not online is shown as itself or unwatched.
  bool ProblemsNow(std::vector<Device>& out, std::string& error) {
    out.clear();
    ReaderPool::Lease reader(pool_);
    inv::DeviceWatch watch;
    if (!WatchNow(*reader, watch, error)) return false;
    const inv::Unheard unheard = watch.Where();
    for (const DeviceState state : kAllStates) {
      if (state == DeviceState::kOnline) continue;
      inv::DeviceListQuery list;
      list.filter.state = state;
      list.filter.unheard = unheard;
      list.sort = inv::DeviceSort::kState;
      if (!reader->ListDevices(list, [&](const inv::DeviceRow& row) {
            out.push_back(FromRow(row, watch));
            return true;
          }, error))
        return false;
    }
    return true;
  }

  // Shared as the counts are: the overview, the sensors and a scrape each
  // ask for it.
  void Notifier(NotifierFigures& out) override {
    Shared<NotifierFigures> shared;
    std::string ignored;
    notifier_.Get("", shared, ignored, [&](NotifierFigures& figures, std::string&) {
      NotifierNow(figures);
      return true;
    });
    out = shared ? *shared : NotifierFigures{};
  }

  void NotifierNow(NotifierFigures& out) {
    std::string error;
    notify::NotifierHealth health;
    {
      // The notifier's tables are opened for each look: they may appear at
      // any time.
      ReaderPool::Lease reader(pool_);
      if (!notify::ReadNotifierHealth(location_, *reader, health, error)) return;
    }
    for (const notify::DeliveryCounts& c : health.channels)
      out.channels.push_back({c.channel, static_cast<std::uint64_t>(c.pending),
                              static_cast<std::uint64_t>(c.failed),
                              static_cast<std::uint64_t>(c.sent), c.lastSent});
    for (const auto& [sensor, events] : health.backlog)
      out.backlog[sensor] = static_cast<std::uint64_t>(events);
  }
  void SetLocation(std::string location) { location_ = std::move(location); }

  // The devices in the conflict state, by IP: each IP with the devices
  // that claim it.
  bool Conflicts(std::vector<Conflict>& out, std::string& error) override {
    out.clear();
    inv::DeviceListQuery list;
    list.filter.state = inv::DeviceState::kConflict;
    list.sort = inv::DeviceSort::kIp;
    ReaderPool::Lease reader(pool_);
    inv::DeviceWatch watch;
    if (!WatchNow(*reader, watch, error)) return false;
    return reader->ListDevices(list, [&](const inv::DeviceRow& row) {
      if (out.empty() || out.back().ip != row.ip) out.push_back({row.ip, {}});
      out.back().devices.push_back(FromRow(row, watch));
      return true;
    }, error);
  }

 private:
  static bool BadCursor(std::string& error) {
    error = kBadCursorError;
    return false;
  }

  // How long a shared answer serves: the counts, the sensors, and a first
  // devices page.
  static constexpr std::chrono::seconds kSharedFor{5};
  // How far the terms of a filter are counted where each leaves a page's
  // count.
  static constexpr std::uint64_t kFurtherCount = 4 * kMatchingCountLimit;
  // How far down the order a page of many matches is looked for first.
  static constexpr std::size_t kWalkRows = 20000;
  ReaderPool pool_;
  std::string location_;
  FreshAnswers<FleetCounts> counts_{kSharedFor, 1};
  FreshAnswers<std::vector<Sensor>> sensors_{kSharedFor, 1};
  FreshAnswers<NotifierFigures> notifier_{kSharedFor, 1};
  FreshAnswers<std::vector<Device>> problems_{kSharedFor, 1};
  // A first devices page (up to this many rows) may be a few seconds old: a
  // search over a million devices sorted by another column sorts what it
  // found, and many callers asking the same share one such query.
  static constexpr std::size_t kSharedPageRows = 100;
  FreshAnswers<DevicePage> devicePages_{kSharedFor, 64};
};

}  // namespace

std::unique_ptr<FleetView> OpenStoreFleetView(const std::string& location, std::string& error,
                                              const StoreLimits& limits) {
  auto view = std::make_unique<StoreFleetView>();
  view->SetLocation(location);
  const inv::ReaderLimits reading{limits.connectSeconds, limits.statementMs};
  for (std::size_t i = 0; i < std::max<std::size_t>(limits.readers, 1); ++i) {
    auto reader = inv::OpenInventoryReader(location, error, reading);
    if (reader == nullptr) return nullptr;
    view->Pool().Add(ReopeningReader(location, limits, std::move(reader)));
  }
  return view;
}

}  // namespace quillan::serve
