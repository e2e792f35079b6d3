// Alertmanager's client contract: POST /api/v2/alerts with alerts that fire
// (startsAt) and resolve (endsAt), and the firing ones said again while
// they last. Which alert an event fires or resolves is the AlertBook's.
#include <chrono>

#include "alert_book.h"
#include "http_channels.h"
#include "http_post.h"

namespace quillan::notify {
namespace {

class AlertmanagerChannel : public Channel {
 public:
  AlertmanagerChannel(ChannelConfig c, EventWriting w) : c_(std::move(c)), w_(std::move(w)) {
    url_ = c_.url;
    while (!url_.empty() && url_.back() == '/') url_.pop_back();
    url_ += "/api/v2/alerts";
  }

  // Without the book's memory: what the events fire and resolve by their
  // own labels (the notifier renders through its AlertBook instead).
  std::string Render(const Rollup& rollup) const override {
    Flush ignored;
    AlertBook book(c_.name, {}, w_);
    return book.Render(rollup, ignored);
  }

  std::string RenderTest() const override {
    const std::string now = w_.time(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
    return "[{\"labels\":{\"alertname\":\"QuillanTest\"},\"annotations\":{\"summary\":"
           "\"quillan notify --test\"},\"startsAt\":\"" + now + "\",\"endsAt\":\"" + now + "\"}]";
  }

  ChannelAnswer Send(const std::string& payload, const std::string& id,
                     const std::atomic<bool>& stop) override {
    const HttpAnswer a = HttpPost(url_, {"Content-Type: application/json", "User-Agent: quillan",
                                         "X-Quillan-Delivery: " + id},
                                  payload, c_.caFile, stop);
    return {Delivered(a), AnswerText(a)};
  }

  std::int64_t RefreshMs() const override { return c_.resendMs; }
  std::string Refresh(const std::map<std::string, std::string>& firing) const override {
    std::string body;
    for (const auto& [key, alert] : firing) body += (body.empty() ? "[" : ",") + alert;
    return body.empty() ? body : body + "]";
  }

 private:
  ChannelConfig c_;
  EventWriting w_;
  std::string url_;
};

}  // namespace

std::unique_ptr<Channel> MakeAlertmanagerChannel(const ChannelConfig& c, const EventWriting& w) {
  return std::make_unique<AlertmanagerChannel>(c, w);
}

}  // namespace quillan::notify
