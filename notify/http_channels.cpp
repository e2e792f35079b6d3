// The channels that are one HTTP POST each: a webhook of the site's own
// (the events as `quillan events --json` writes them, an Idempotency-Key, a
// signature), ntfy and Gotify (a title, a message, a priority, tags).
#include <string_view>

#include "body_signature.h"
#include "event_text.h"
#include "http_channels.h"
#include "http_post.h"

namespace quillan::notify {
namespace {

using inventory::EventRow;

// Render settles the body when the roll-up is recorded, and Send posts those bytes unchanged, so a
// repeated attempt carries the same text under the same id.
class WebhookChannel : public Channel {
 public:
  WebhookChannel(ChannelConfig c, EventWriting w) : c_(std::move(c)), w_(std::move(w)) {}

  // The events as `quillan events --json` writes them; the sensors whose
  // health changed with their state words.
  std::string Render(const Rollup& rollup) const override {
    // Both arrays are written even when empty, so a roll-up of notices alone begins
    // {"events":[],"sensors":[ and a reader finds both keys.
    std::string body = "{\"events\":[";
    for (std::size_t i = 0; i < rollup.events.size(); ++i) {
      if (i > 0) body += ',';
      body += w_.json(rollup.events[i]);
    }
    body += "],\"sensors\":[";
    for (std::size_t i = 0; i < rollup.notices.size(); ++i) {
      const SensorNotice& n = rollup.notices[i];
      if (i > 0) body += ',';
      body += "{\"sensor\":" + w_.jsonString(n.sensor) + ",\"state\":" + w_.jsonString(n.state) +
              ",\"previous\":" + w_.jsonString(n.previous) + ",\"time\":" +
              w_.jsonString(w_.time(n.time)) + "}";
    }
    return body + "]}";
  }
  std::string RenderTest() const override { return "{\"test\":true,\"events\":[],\"sensors\":[]}"; }

  ChannelAnswer Send(const std::string& payload, const std::string& id,
                     const std::atomic<bool>& stop) override {
    std::vector<std::string> headers = {"Content-Type: application/json",
                                        "Idempotency-Key: " + id, "User-Agent: quillan"};
    // The signature is made over the very bytes that HttpPost sends, so the payload must not be
    // altered after this. Without a secret the header is left out.
    if (!c_.secret.empty())
      headers.push_back("X-Quillan-Signature: " + BodySignature(c_.secret, payload));
    const HttpAnswer a = HttpPost(c_.url, headers, payload, c_.caFile, stop);
    return {Delivered(a), AnswerText(a)};
  }

 private:
  ChannelConfig c_;
  EventWriting w_;
};

// Header values hold no line end: a stored text cannot add a header.
std::string HeaderValue(std::string text) {
  // Each control byte becomes one space, so "a\nb" gives "a b". The cast to unsigned keeps bytes
  // from 0x80 up, which UTF-8 text uses, out of the comparison with 0x20.
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return text;
}

// A message as both keep it: title, priority, tags, then the text.
struct Note {
  std::string title, priority, tags, message;
};

// The first three fields pass through HeaderValue and so hold no line end, which lets Unpack split
// at the first three. The message comes last because it may have line ends of its own.
std::string Pack(const Note& n) {
  return HeaderValue(n.title) + "\n" + HeaderValue(n.priority) + "\n" + HeaderValue(n.tags) +
         "\n" + n.message;
}

// The inverse of Pack: "T\nhigh\nquillan\nline 1\nline 2\n" gives the title T, the priority high,
// the tags quillan and a message of two lines. When a line end is missing, the fields from there
// on stay empty and what is left becomes the message.
Note Unpack(const std::string& payload) {
  Note n;
  // The order must be the one that Pack writes.
  std::string* parts[] = {&n.title, &n.priority, &n.tags};
  std::size_t at = 0;
  for (std::string* part : parts) {
    const std::size_t end = payload.find('\n', at);
    if (end == std::string::npos) break;
    *part = payload.substr(at, end - at);
    at = end + 1;
  }
  n.message = payload.substr(std::min(at, payload.size()));
  return n;
}

// Chooses the default priority in Render and the form of the request in Send.
enum class Service { kNtfy, kGotify };

class PushChannel : public Channel {
 public:
  PushChannel(Service service, ChannelConfig c, EventWriting w)
      : service_(service), c_(std::move(c)), w_(std::move(w)) {}

  std::string Render(const Rollup& rollup) const override {
    std::string tags = "quillan";
    const auto tag = [&](const std::string& word) {
      if (tags.find("," + word) == std::string::npos) tags += "," + word;
    };
    for (const EventRow& e : rollup.events) tag(inventory::EventKindName(e.kind));
    if (!rollup.notices.empty()) tag("sensor");
    // The priority is packed into the payload here, so a delivery already recorded keeps it even
    // if the configuration changes before it is sent.
    return Pack({RollupTitle(rollup), Priority(Urgent(rollup)), tags, RollupBody(rollup, w_)});
  }
  std::string RenderTest() const override {
    return Pack({"quillan: a test", Priority(false), "quillan,test",
                 "quillan notify --test: this channel works\n"});
  }

  ChannelAnswer Send(const std::string& payload, const std::string& id,
                     const std::atomic<bool>& stop) override {
    const Note n = Unpack(payload);
    std::vector<std::string> headers = {"User-Agent: quillan", "X-Quillan-Delivery: " + id};
    std::string url = c_.url, body;
    // ntfy takes title, priority and tags as headers and the message as the plain body. Gotify
    // gets one JSON object, in which the tags are left out.
    if (service_ == Service::kNtfy) {
      headers.push_back("Content-Type: text/plain; charset=utf-8");
      headers.push_back("Title: " + n.title);
      headers.push_back("Priority: " + n.priority);
      headers.push_back("Tags: " + n.tags);
      if (!c_.token.empty()) headers.push_back("Authorization: Bearer " + c_.token);
      body = n.message;
    } else {
      // A configured path ending in "/gotify" or in "/gotify/" gives "/gotify/message" either way.
      if (url.back() != '/') url += '/';
      url += "message";
      headers.push_back("Content-Type: application/json");
      if (!c_.token.empty()) headers.push_back("X-Gotify-Key: " + c_.token);
      // The priority goes in without quotes, so its text has to be a JSON number, as the default
      // "5" and "8" are.
      body = "{\"title\":" + w_.jsonString(n.title) + ",\"message\":" + w_.jsonString(n.message) +
             ",\"priority\":" + n.priority + "}";
    }
    const HttpAnswer a = HttpPost(url, headers, body, c_.caFile, stop);
    return {Delivered(a), AnswerText(a)};
  }

 private:
  // ntfy's words or Gotify's numbers; the configured one wins.
  std::string Priority(bool urgent) const {
    if (!c_.priority.empty()) return c_.priority;
    if (service_ == Service::kNtfy) return urgent ? "high" : "default";
    return urgent ? "8" : "5";
  }

  Service service_;
  ChannelConfig c_;
  EventWriting w_;
};

}  // namespace

// The channel takes copies of the configuration and the writing, so it does not depend on the
// caller's objects staying alive.
std::unique_ptr<Channel> MakeWebhookChannel(const ChannelConfig& c, const EventWriting& w) {
  return std::make_unique<WebhookChannel>(c, w);
}
std::unique_ptr<Channel> MakeNtfyChannel(const ChannelConfig& c, const EventWriting& w) {
  return std::make_unique<PushChannel>(Service::kNtfy, c, w);
}
std::unique_ptr<Channel> MakeGotifyChannel(const ChannelConfig& c, const EventWriting& w) {
  return std::make_unique<PushChannel>(Service::kGotify, c, w);
}

}  // namespace quillan::notify
