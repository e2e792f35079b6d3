/*
 * Follows each sensor's events from its cursor and turns them into recorded deliveries. Start
 * loads what earlier runs recorded and gives each channel a book or a renderer, and a worker. Poll
 * gathers new events and health changes, the first of which opens a window; when the window ends,
 * or enough events wait, MakeFlush routes and renders them. The flush stays in memory until the
 * database has taken it together with the cursors, and only then are the workers woken.
 */
#include "notifier.h"

#include <algorithm>
#include <chrono>

#include "notifier_health.h"
#include "sensor_health.h"

namespace quillan::notify {
namespace {

using inventory::EventRow;

// Events read per query; a sensor with more is read again at once.
constexpr std::size_t kReadBatch = 2'000;
// A roll-up this large is recorded without waiting for its window's end.
constexpr std::size_t kLargestRollup = 20'000;

// Measures the window, which a change of the system's clock must neither stretch nor cut short.
std::int64_t MonotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Used where times are stored or compared with the sensors' heartbeats.
inventory::Millis WallMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

Notifier::Notifier(NotifierOptions options) : o_(std::move(options)) {}

// Members go in reverse order of declaration: the workers before the state and the reader, and the
// lock after all of these.
Notifier::~Notifier() = default;

std::unique_ptr<Notifier> Notifier::Start(NotifierOptions options, std::string& error) {
  std::unique_ptr<Notifier> n(new Notifier(std::move(options)));
  n->reader_ = inventory::OpenInventoryReader(n->o_.db, error);
  if (n->reader_ == nullptr) return nullptr;
  // After the reader: a mistyped path is refused before a lock file is made.
  n->lock_ = TakeNotifierLock(n->o_.db, error);
  if (n->lock_ == nullptr) return nullptr;
  bool fresh = false;
  n->state_ = DeliveryState::Open(n->o_.db, fresh, error);
  if (n->state_ == nullptr) return nullptr;
  std::set<OpenMatter> open;
  if (!n->state_->LoadCursors(n->cursors_, error) || !n->state_->LoadOpen(open, error))
    return nullptr;
  n->open_ = std::make_unique<OpenMatters>(std::move(open));
  if (!n->state_->LoadSensorStates(n->health_, error)) return nullptr;
  if (fresh) {
    // What happened before the notifier was set up is history, not news.
    std::vector<std::string> sensors;
    if (!ListEventSensors(*n->reader_, sensors, error)) return nullptr;
    Flush start;
    start.firstStart = true;
    for (const std::string& s : sensors)
      if (!LastSequence(*n->reader_, s, start.cursors[s], error)) return nullptr;
    // Quietly: the sensors' present health is noted as the starting point, without a notice for
    // any of them.
    if (!n->LookAtHealth(true, error)) return nullptr;
    start.sensorStates = n->healthTaken_;
    if (!n->state_->Record(start, error)) return nullptr;
    n->healthTaken_.clear();
    n->cursors_ = start.cursors;
  }
  for (const auto& [name, config] : n->o_.config.channels) {
    // A channel with far-end state renders through its book, others
    // through a channel object of the main thread's own.
    std::map<std::string, std::string> kept;
    if (!n->state_->FiringAlerts(name, kept, error)) return nullptr;
    std::unique_ptr<ChannelBook> book = MakeChannelBook(config, std::move(kept), n->o_.writing);
    if (book != nullptr) {
      n->books_[name] = std::move(book);
    } else {
      std::unique_ptr<Channel> renderer = MakeChannel(config, n->o_.writing, error);
      if (renderer == nullptr) return nullptr;
      n->renderers_[name] = std::move(renderer);
    }
    // A second object from the same configuration: the worker sends through this one on its own
    // thread, while rendering stays with the main thread's.
    std::unique_ptr<Channel> sender = MakeChannel(config, n->o_.writing, error);
    if (sender == nullptr) return nullptr;
    n->workers_.push_back(std::make_unique<ChannelWorker>(n->o_.db, name, std::move(sender),
                                                          n->o_.config.pace, n->o_.say));
  }
  return n;
}

// The same fault in a row is said once. Poll clears lastFault_ after a flush is recorded, so a
// fault that returns later is said again.
void Notifier::Fault(const std::string& what) {
  if (what != lastFault_) o_.say(what);
  lastFault_ = what;
}

// Reads in batches until one comes back short: 4,500 new events take reads of 2,000, 2,000 and
// 500. It also stops once kLargestRollup events wait, and the next Poll goes on from the cursor. A
// sensor not seen before starts at cursor 0.
bool Notifier::TakeSensor(const std::string& sensor, std::string& error) {
  for (;;) {
    inventory::EventListQuery q;
    q.sensor = sensor;
    q.afterSequence = cursors_[sensor];
    q.limit = kReadBatch;
    std::size_t got = 0;
    if (!reader_->ListEvents(q, [&](const EventRow& e) {
          waiting_.push_back(e);
          // Moved with each row, so that a query failing halfway is taken up after the last event
          // already in waiting_.
          cursors_[sensor] = e.sequence;
          ++got;
          return true;
        }, error))
      return false;
    if (got < kReadBatch || waiting_.size() >= kLargestRollup) return true;
  }
}

bool Notifier::LookAtHealth(bool quietly, std::string& error) {
  const inventory::Millis now = WallMs();
  return reader_->VisitHeartbeats("", [&](const inventory::HeartbeatRow& beat) {
    const std::string state = inventory::SensorStatusName(inventory::StatusOf(beat, now));
    const auto known = health_.find(beat.sensor);
    if (known != health_.end() && known->second == state) return true;
    // A silent sensor has no heartbeat to date the change, so the time of looking is used; any
    // other state takes the heartbeat's own time.
    if (known != health_.end() && !quietly)
      notices_.push_back({beat.sensor, state, known->second,
                          state == "silent" ? now : beat.time});
    health_[beat.sensor] = state;
    healthTaken_[beat.sensor] = state;
    return true;
  }, error);
}

bool Notifier::ReadNew(std::string& error) {
  // Poll drops the reader after a failed read; here it is opened anew.
  if (reader_ == nullptr) {
    reader_ = inventory::OpenInventoryReader(o_.db, error);
    if (reader_ == nullptr) return false;
  }
  std::vector<std::string> sensors;
  if (!ListEventSensors(*reader_, sensors, error)) return false;
  for (const std::string& s : sensors)
    if (!TakeSensor(s, error)) return false;
  return LookAtHealth(false, error);
}

void Notifier::MakeFlush() {
  auto flush = std::make_unique<Flush>();
  // These cover every event read so far, also those that go to no channel below, so that they are
  // not read again.
  flush->cursors = cursors_;
  // Sensors were read one after another, so their events are put into one order of time. The Home
  // Assistant book relies on it: the last event of a device decides its state.
  std::sort(waiting_.begin(), waiting_.end(), [](const EventRow& a, const EventRow& b) {
    return std::tie(a.time, a.sensor, a.sequence) < std::tie(b.time, b.sensor, b.sequence);
  });
  flush->sensorStates = std::move(healthTaken_);
  // A moved-from map may hold anything, so it is emptied explicitly.
  healthTaken_.clear();
  std::map<std::string, Rollup> byChannel;
  for (const SensorNotice& n : notices_)
    for (const std::string& c : ChannelsFor(n, o_.config.rules)) byChannel[c].notices.push_back(n);
  for (const EventRow& e : waiting_) {
    // An event that is not admitted reaches no channel, though the cursors have passed it.
    if (!open_->Admit(e, *flush)) continue;
    for (const std::string& c : ChannelsFor(e, o_.config.rules)) byChannel[c].events.push_back(e);
  }
  const inventory::Millis now = WallMs();
  for (const auto& [channel, rollup] : byChannel) {
    const auto book = books_.find(channel);
    // A book also writes its alerts into the flush, so that they are recorded together with the
    // delivery.
    std::string payload = book != books_.end() ? book->second->Render(rollup, *flush)
                                               : renderers_[channel]->Render(rollup);
    if (payload.empty()) continue;  // nothing this channel tells of
    // The count is of events and notices together: 3 events and 1 notice give 4.
    flush->deliveries.push_back(
        {NewDeliveryId(), channel, std::move(payload),
         static_cast<std::int64_t>(rollup.events.size() + rollup.notices.size()), 0, now, now});
  }
  waiting_.clear();
  notices_.clear();
  windowStart_ = 0;
  flush_ = std::move(flush);
}

void Notifier::Poll() {
  std::string error;
  if (!ReadNew(error)) {
    Fault("cannot read the inventory: " + error);
    // Events taken before the fault stay in waiting_, and their window still runs below.
    reader_.reset();
  }
  if ((!waiting_.empty() || !notices_.empty()) && windowStart_ == 0) windowStart_ = MonotonicMs();
  // A flush not yet recorded holds back the next one: replacing it would lose its deliveries. New
  // events wait meanwhile, with their window already running.
  if (flush_ == nullptr && windowStart_ != 0 &&
      (MonotonicMs() - windowStart_ >= o_.config.pace.rollupMs ||
       waiting_.size() >= kLargestRollup))
    MakeFlush();
  if (flush_ == nullptr) return;
  if (state_ == nullptr) {
    bool fresh = false;
    state_ = DeliveryState::Open(o_.db, fresh, error);
  }
  // On a fault flush_ is kept and the state closed, so that the next Poll opens it again and
  // records the same flush.
  if (state_ == nullptr || !state_->Record(*flush_, error)) {
    Fault("cannot record deliveries: " + error);
    state_.reset();
    return;
  }
  // Looked at before the flush is let go. Without deliveries, only cursors and states were
  // recorded and no worker need wake.
  const bool owed = !flush_->deliveries.empty();
  flush_.reset();
  lastFault_.clear();
  if (owed)
    for (auto& w : workers_) w->Wake();
}

}  // namespace quillan::notify
