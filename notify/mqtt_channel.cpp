// An MQTT broker through libmosquitto, for Home Assistant: every message
// retained, QoS 1, a delivery taken once the broker has acknowledged each
// of its messages. The connection lives as long as the channel's worker,
// with a last will that says offline on the availability topic; when Home
// Assistant says it is online again, every device's messages are said again
// (the worker's refresh).
#include <mosquitto.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

#include "home_assistant.h"
#include "http_channels.h"

namespace quillan::notify {
namespace {

constexpr int kKeepAliveSeconds = 30;
constexpr auto kAcknowledgedWithin = std::chrono::seconds(10);
constexpr std::int64_t kLookForRestartMs = 250;

struct LibraryOnce {
  LibraryOnce() { mosquitto_lib_init(); }
};

// Two threads meet here: libmosquitto's own runs the callbacks, while the channel's worker calls
// Send. They share connected_ and restarted_ as atomics, and the numbers of messages not yet
// acknowledged under mutex_.
class MqttChannel : public Channel {
 public:
  MqttChannel(ChannelConfig c, EventWriting w) : c_(std::move(c)), w_(std::move(w)) {
    static LibraryOnce once;
    const bool tls = c_.url.rfind("mqtts://", 0) == 0;
    std::string rest = c_.url.substr(tls ? 8 : 7);
    rest = rest.substr(0, rest.find('/'));
    const std::size_t colon = rest.rfind(':');
    host_ = rest.substr(0, colon);
    port_ = colon == std::string::npos ? (tls ? 8883 : 1883) : std::atoi(rest.c_str() + colon + 1);
    // No client id and a clean session: the broker remembers nothing of this client between
    // connections. `this` comes back to each callback as `self`.
    m_ = mosquitto_new(nullptr, true, this);
    if (m_ == nullptr) return;
    if (!c_.username.empty())
      mosquitto_username_pw_set(m_, c_.username.c_str(), c_.password.empty() ? nullptr : c_.password.c_str());
    if (tls)
      mosquitto_tls_set(m_, c_.caFile.empty() ? nullptr : c_.caFile.c_str(),
                        c_.caFile.empty() ? "/etc/ssl/certs" : nullptr, nullptr, nullptr, nullptr);
    // The will is part of the connect request, so it has to be set before connecting. It is
    // retained, so that those who subscribe later see it too.
    mosquitto_will_set(m_, kAvailabilityTopic, 7, "offline", 1, true);
    mosquitto_connect_callback_set(m_, [](mosquitto* m, void* self, int rc) {
      if (rc != 0) return;
      // Done at each connection, not once: a clean session loses the subscription, and the broker
      // may have published the will's "offline" since the last one.
      mosquitto_subscribe(m, nullptr, kHomeAssistantStatusTopic, 1);
      mosquitto_publish(m, nullptr, kAvailabilityTopic, 6, "online", 1, true);
      static_cast<MqttChannel*>(self)->connected_ = true;
    });
    mosquitto_disconnect_callback_set(m_, [](mosquitto*, void* self, int) {
      static_cast<MqttChannel*>(self)->connected_ = false;
    });
    // For QoS 1 this runs once the broker has acknowledged the message. The "online" published on
    // connecting ends up here too; its number is not in the set, so erasing it changes nothing.
    mosquitto_publish_callback_set(m_, [](mosquitto*, void* self, int mid) {
      auto* channel = static_cast<MqttChannel*>(self);
      {
        std::lock_guard<std::mutex> lock(channel->mutex_);
        channel->unacknowledged_.erase(mid);
      }
      channel->acknowledged_.notify_all();
    });
    mosquitto_message_callback_set(m_, [](mosquitto*, void* self, const mosquitto_message* msg) {
      const std::string text(static_cast<const char*>(msg->payload), static_cast<std::size_t>(msg->payloadlen));
      // Only a flag is set on the library's thread; Refresh picks it up at its next look.
      if (text == "online") static_cast<MqttChannel*>(self)->restarted_ = true;
    });
    // Waits between attempts grow from 1 second up to 30.
    mosquitto_reconnect_delay_set(m_, 1, 30, true);
    // The first connection may fail (the broker not up yet): the library's
    // thread goes on trying.
    mosquitto_connect_async(m_, host_.c_str(), port_, kKeepAliveSeconds);
    // Callbacks can run from here on, so everything they and the connect request need is set up
    // above.
    mosquitto_loop_start(m_);
  }

  ~MqttChannel() override {
    if (m_ == nullptr) return;
    // A clean end sends no last will: offline is said here.
    if (connected_) {
      // A stop of its own that stays false, so that Send waits for the acknowledgement even while
      // the notifier is ending.
      const std::atomic<bool> stop{false};
      Send(std::string(kAvailabilityTopic) + "\toffline\n", "", stop);
    }
    // In this order: the disconnect lets the library's thread finish, and the client may be
    // destroyed only when that thread no longer uses it.
    mosquitto_disconnect(m_);
    mosquitto_loop_stop(m_, true);
    mosquitto_destroy(m_);
  }

  std::string Render(const Rollup& rollup) const override {
    // The book starts with nothing kept and its flush is thrown away: only the text is wanted
    // here.
    Flush ignored;
    HomeAssistantBook book(c_.name, {}, w_);
    return book.Render(rollup, ignored);
  }
  std::string RenderTest() const override { return std::string(kAvailabilityTopic) + "\tonline\n"; }

  ChannelAnswer Send(const std::string& payload, const std::string&,
                     const std::atomic<bool>& stop) override {
    if (m_ == nullptr) return {false, "libmosquitto could not start"};
    const std::vector<RetainedMessage> messages = ReadMessages(payload);
    // Held from publishing a message until its number is in the set. The publish callback needs
    // the same mutex, so an early acknowledgement waits; otherwise it would be erased before it
    // was inserted, and Send would wait for it in vain. The waits below let the lock go.
    std::unique_lock<std::mutex> lock(mutex_);
    // One deadline for both waits: 4 seconds spent on connecting leave 6 for the acknowledgements.
    // The waits wake every 50 ms because neither a connection nor a stop notifies the condition
    // variable.
    const auto deadline = std::chrono::steady_clock::now() + kAcknowledgedWithin;
    // Connected first: a message published before would wait in the
    // library's queue past this delivery's attempt.
    while (!connected_ && !stop && std::chrono::steady_clock::now() < deadline)
      acknowledged_.wait_for(lock, std::chrono::milliseconds(50));
    if (!connected_) return {false, "not connected to " + host_ + ":" + std::to_string(port_)};
    for (const RetainedMessage& m : messages) {
      int mid = 0;
      const int rc = mosquitto_publish(m_, &mid, m.topic.c_str(), static_cast<int>(m.text.size()),
                                       m.text.data(), 1, true);
      if (rc != MOSQ_ERR_SUCCESS) return {false, std::string("not published: ") + mosquitto_strerror(rc)};
      unacknowledged_.insert(mid);
    }
    while (!unacknowledged_.empty() && !stop && std::chrono::steady_clock::now() < deadline)
      acknowledged_.wait_for(lock, std::chrono::milliseconds(50));
    // Reached with numbers left after the deadline or a stop. They are dropped, or the next
    // delivery would wait for this one's messages too.
    if (!unacknowledged_.empty()) {
      unacknowledged_.clear();
      return {false, "the broker did not acknowledge every message in time"};
    }
    return {true, "MQTT: " + std::to_string(messages.size()) + " message" +
                      (messages.size() == 1 ? "" : "s") + " acknowledged"};
  }

  std::int64_t RefreshMs() const override { return kLookForRestartMs; }
  std::string Refresh(const std::map<std::string, std::string>& kept) const override {
    // Read and cleared in one step, so an "online" that comes just afterwards is kept for the next
    // look. Empty text means there is nothing to say again.
    if (!restarted_.exchange(false)) return "";
    std::string body;
    for (const auto& [mac, messages] : kept) body += messages;
    return body;
  }

 private:
  ChannelConfig c_;
  EventWriting w_;
  std::string host_;
  int port_ = 1883;
  mosquitto* m_ = nullptr;
  std::atomic<bool> connected_{false};
  mutable std::atomic<bool> restarted_{false};
  std::mutex mutex_;
  std::condition_variable acknowledged_;
  std::set<int> unacknowledged_;
};

}  // namespace

std::unique_ptr<Channel> MakeMqttChannel(const ChannelConfig& c, const EventWriting& w) {
  return std::make_unique<MqttChannel>(c, w);
}

}  // namespace quillan::notify
