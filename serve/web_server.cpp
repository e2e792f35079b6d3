#include "web_server.h"

#include <charconv>
#include <chrono>
#include <exception>

#include "basic_auth.h"
#include "fleet_api.h"
#include "fleet_cursor.h"
#include "fleet_pages.h"
#include "fleet_request.h"
#include "http_front.h"
#include "live_streams.h"
#include "login_checks.h"
#include "login_throttle.h"
#include "page_layout.h"
#include "query_pool.h"
#include "rendered_pages.h"
#include "request_target.h"
#include "server_log.h"
#include "time_input.h"
#include "utf8_text.h"
#include "web_assets.h"

namespace quillan::serve {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char kContentSecurityPolicy[] =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
    "connect-src 'self'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'";

// How often the live streams look for new events, and how long one stays
// quiet before it gets a comment that finds a closed connection.
constexpr auto kStreamPoll = std::chrono::milliseconds(200);
constexpr auto kStreamKeepAlive = std::chrono::seconds(15);

HttpAnswer Plain(WebResponse page) { return HttpAnswer{std::move(page), {}, false}; }

HttpAnswer Closing(WebResponse page) { return HttpAnswer{std::move(page), {}, true}; }

bool IsApi(const std::string& path) { return path.rfind("/api/", 0) == 0; }

}  // namespace

struct WebServer::Impl {
  Impl(FleetView& v, ListenAddress a, std::optional<WebConfig> c, HostNames h, WebLimits l)
      : view(v), address(std::move(a)), config(std::move(c)), hosts(std::move(h)), limits(l) {}

  FleetView& view;
  ListenAddress address;
  std::optional<WebConfig> config;
  HostNames hosts;
  WebLimits limits;
  RenderedPages rendered;  // first devices pages, HTML and JSON, per shared answer
  std::unique_ptr<BasicAuth> auth;
  LoginThrottle throttle{{limits.failedLogins, std::chrono::seconds(limits.failedLoginWindowSeconds)}};
  // Ended the other way round (~WebServer): the logins and the askers
  // first (they may still answer through the front), the streams, then
  // the front.
  LoginChecks checks{limits.loginChecksPerClient, limits.loginChecksInAll};
  std::unique_ptr<HttpFront> front;
  std::unique_ptr<LiveStreams> streams;
  std::unique_ptr<QueryPool> pool;
  std::unique_ptr<QueryPool> logins;  // bcrypt, one core at most

  // On the network thread: what needs no password check and no store.
  std::optional<HttpAnswer> Gate(const HttpHead& head) {
    if (head.fields.size() > limits.maxHeaders)
      return Closing(TextResponse(431, "too many header fields"));
    if (head.Count("Host") > 1 || !hosts.Allows(head.Field("Host")))
      return Plain(TextResponse(421, "this server answers to localhost and its address only "
                                     "(quillan serve --web-host NAME adds a name)"));
    // One length only: two could be read one way here and another way by
    // a proxy in front.
    if (head.Count("Content-Length") > 1)
      return Closing(TextResponse(400, "more than one Content-Length"));
    const std::string length = head.Field("Content-Length");
    if (head.Count("Transfer-Encoding") > 0 || (!length.empty() && length != "0")) {
      std::size_t bytes = 0;
      const auto [end, fault] = std::from_chars(length.data(), length.data() + length.size(), bytes);
      const bool tooLong = !length.empty() && (fault != std::errc() || bytes > limits.maxBody);
      return Closing(tooLong ? TextResponse(413, "the request is too large")
                             : TextResponse(400, "a request here carries no body"));
    }
    if (head.method != "GET" && head.method != "HEAD")
      return Plain(ErrorPage(404, "no page at this address"));
    if (auth) {
      if (const long wait = throttle.WaitSeconds(head.client, Clock::now()); wait > 0) {
        HttpAnswer answer = Plain(TextResponse(429, "too many failed logins from this address; try later"));
        answer.headers.emplace_back("Retry-After", std::to_string(wait));
        return answer;
      }
    }
    return std::nullopt;
  }

  void Handle(HttpHead head, std::shared_ptr<HttpExchange> exchange) {
    const auto arrived = Clock::now();
    if (auto refusal = Gate(head)) return exchange->Answer(std::move(*refusal));
    if (auth) {
      const std::string authorization = head.Field("Authorization");
      // Without credentials: a browser asking for them, not a guess.
      if (authorization.empty()) return Unauthorized(*exchange, arrived);
      if (!auth->Remembered(authorization)) return CheckThenServe(std::move(head), std::move(exchange), arrived);
    }
    Serve(std::move(head), std::move(exchange));
  }

  static void Busy(HttpExchange& exchange) {
    HttpAnswer answer = Plain(TextResponse(503, "the server is busy; try again shortly"));
    answer.headers.emplace_back("Retry-After", "5");
    exchange.Answer(std::move(answer));
  }

  // The same wait for every refusal, whatever the name and password, kept
  // by the network's timer rather than by a thread.
  void Unauthorized(HttpExchange& exchange, Clock::time_point arrived) const {
    HttpAnswer answer = Plain(TextResponse(401, "unauthorized"));
    answer.headers.emplace_back("WWW-Authenticate", "Basic realm=\"Quillan\", charset=\"UTF-8\"");
    exchange.Answer(std::move(answer), arrived + std::chrono::milliseconds(limits.refusedLoginDelayMs));
  }

  // A password not seen a moment ago: checked on the login thread, within
  // the bounds of LoginChecks, then the page.
  void CheckThenServe(HttpHead head, std::shared_ptr<HttpExchange> exchange, Clock::time_point arrived) {
    switch (checks.Admit(head.client)) {
      case LoginChecks::Admission::kAdmitted:
        break;
      case LoginChecks::Admission::kClientBusy: {
        // More logins at once than a browser makes: guesses, counted so.
        throttle.Failed(head.client, Clock::now());
        HttpAnswer answer = Plain(TextResponse(429, "logins from this address are being checked; try later"));
        answer.headers.emplace_back("Retry-After", "1");
        return exchange->Answer(std::move(answer));
      }
      case LoginChecks::Admission::kAllBusy:
        return Busy(*exchange);
    }
    const std::string client = head.client;
    logins->Post(
        [this, head = std::move(head), exchange, arrived]() mutable {
          const bool allowed = auth->Allows(head.Field("Authorization"));
          checks.Done(head.client);
          if (!allowed) {
            throttle.Failed(head.client, Clock::now());
            return Unauthorized(*exchange, arrived);
          }
          throttle.Passed(head.client);
          Serve(std::move(head), std::move(exchange));
        },
        [this, client, exchange] {
          checks.Done(client);
          Busy(*exchange);
        });
  }

  void Serve(HttpHead head, std::shared_ptr<HttpExchange> exchange) {
    pool->Post(
        [this, head = std::move(head), exchange] {
          try {
            Route(ParseRequestTarget(head.target), head.Field("Last-Event-ID"), *exchange);
          } catch (const std::exception&) {
            exchange->Answer(Plain(TextResponse(500, "internal error")));
          }
        },
        [exchange] { Busy(*exchange); });
  }

  void Route(const WebRequest& request, const std::string& lastEventId, HttpExchange& exchange) {
    const std::string& path = request.path;
    for (const auto& [name, value] : request.query)
      if (!text::WellFormedText(name) || !text::WellFormedText(value)) {
        static constexpr char kNotText[] = "a parameter is not UTF-8 text or holds NUL";
        HttpAnswer answer = Plain(IsApi(path) ? ApiError(400, kNotText) : TextResponse(400, kNotText));
        answer.headers.emplace_back("Cache-Control", "no-store");
        return exchange.Answer(std::move(answer));
      }
    if (const WebAsset* asset = FindAsset(path)) {
      HttpAnswer answer = Plain(WebResponse(200, std::string(asset->contentType), std::string(asset->body)));
      answer.headers.emplace_back("Cache-Control", "max-age=3600");
      return exchange.Answer(std::move(answer));
    }
    if (path == "/events/stream") return Stream(request, lastEventId, exchange);
    const bool exporting = !request.Param("format").empty();
    const Millis now = text::NowMillis();
    static constexpr char kDevicePrefix[] = "/device/";
    static constexpr char kApiDevicePrefix[] = "/api/v1/devices/";
    WebResponse page;
    if (path == "/") page = OverviewHtml(view, now);
    else if (path == "/devices") page = exporting ? ExportDevices(view, request) : DevicesHtml(view, request, rendered);
    else if (path == "/events") page = exporting ? ExportEvents(view, request) : EventsHtml(view, request);
    else if (path == "/conflicts") page = ConflictsHtml(view);
    else if (path.rfind(kDevicePrefix, 0) == 0) page = DeviceHtml(view, path.substr(sizeof kDevicePrefix - 1), now);
    else if (path == "/api/v1/devices") page = ApiDevices(view, request, rendered);
    else if (path.rfind(kApiDevicePrefix, 0) == 0) page = ApiDevice(view, path.substr(sizeof kApiDevicePrefix - 1));
    else if (path == "/api/v1/events") page = ApiEvents(view, request);
    else if (path == "/api/v1/sensors") page = ApiSensors(view);
    else if (path == "/metrics") page = Metrics(view, now);
    else if (IsApi(path)) page = ApiError(404, "no such API call");
    else page = ErrorPage(404, "no page at this address");
    HttpAnswer answer = Plain(std::move(page));
    answer.headers.emplace_back("Cache-Control", "no-store");
    exchange.Answer(std::move(answer));
  }

  // Server-sent events: each new event as one "event" message, in the
  // order the inventory received them. Each carries its place as its id: a
  // browser that reconnects sends the last one back (Last-Event-ID) and
  // gets what it missed meanwhile. A page names where its own list stood
  // (`newer`), so that nothing that came while it loaded is missed; without
  // either, the stream starts from now.
  void Stream(const WebRequest& request, const std::string& lastEventId, HttpExchange& exchange) {
    EventQuery query;
    std::string error;
    if (!ReadEventQuery(request, query, error)) return exchange.Answer(Plain(TextResponse(400, error)));
    std::optional<std::int64_t> asked;
    if (!lastEventId.empty() || query.newerThan) {
      asked = ArrivalOf(!lastEventId.empty() ? lastEventId : *query.newerThan);
      if (!asked) return exchange.Answer(Plain(TextResponse(400, kBadCursorError)));
    }
    EventQuery newest;
    newest.limit = 1;
    EventPage page;
    if (!view.Events(newest, page, error)) return exchange.Answer(Plain(TextFailed(error)));
    const std::int64_t after = StreamStart(asked, ArrivalOf(page.newest).value_or(0));
    if (streams->Count() >= limits.maxStreams) {
      HttpAnswer answer = Plain(TextResponse(503, "too many live streams; reload later"));
      answer.headers.emplace_back("Retry-After", "10");
      return exchange.Answer(std::move(answer));
    }
    auto sink = exchange.OpenStream("text/event-stream", {{"Cache-Control", "no-store"}});
    streams->Follow(query, after, std::move(sink));
  }
};

WebServer::WebServer(FleetView& view, ListenAddress address, std::optional<WebConfig> config,
                     HostNames hosts, WebLimits limits)
    : impl_(std::make_unique<Impl>(view, std::move(address), std::move(config), std::move(hosts),
                                   limits)) {}

WebServer::~WebServer() {
  Stop();
  impl_->logins.reset();
  impl_->pool.reset();
  impl_->streams.reset();
  impl_->front.reset();
}

bool WebServer::Bind(std::string& error) {
  Impl& s = *impl_;
  TlsContext tls(nullptr, SSL_CTX_free);
  if (s.config && s.config->Tls() &&
      !(tls = LoadTlsContext(s.config->certFile, s.config->keyFile, error)))
    return false;
  if (s.config && !s.config->users.empty())
    s.auth = std::make_unique<BasicAuth>(s.config->users);
  const WebLimits& l = s.limits;
  HttpLimits http;
  http.requestTime = std::chrono::seconds(l.requestSeconds);
  http.idleTime = std::chrono::seconds(l.keepAliveSeconds);
  http.writeIdleTime = std::chrono::seconds(l.writeIdleSeconds);
  http.exchangesPerConnection = l.keepAliveRequests;
  http.connectionsPerClient = l.connectionsPerClient;
  http.streamBuffer = l.streamBufferBytes;
  s.pool = std::make_unique<QueryPool>(l.queryThreads, std::chrono::milliseconds(l.queryDeadlineMs));
  s.logins = std::make_unique<QueryPool>(1, std::chrono::milliseconds(l.queryDeadlineMs));
  s.streams = std::make_unique<LiveStreams>(s.view, kStreamPoll, kStreamKeepAlive);
  s.front = std::make_unique<HttpFront>(
      http, std::move(tls),
      std::vector<HeaderField>{
          {"Content-Security-Policy", kContentSecurityPolicy},
          {"X-Content-Type-Options", "nosniff"},
          {"X-Frame-Options", "DENY"},
          {"Referrer-Policy", "no-referrer"},
      },
      [&s](HttpHead head, std::shared_ptr<HttpExchange> exchange) {
        s.Handle(std::move(head), std::move(exchange));
      },
      [&s](std::function<void()> job) { s.pool->PostBackground(std::move(job)); });
  if (!s.front->Bind(s.address.host, s.address.port, error)) return false;
  port_ = s.front->Port();
  return true;
}

void WebServer::Run() {
  if (impl_->front) impl_->front->Run();
}

void WebServer::Stop() {
  if (impl_->front) impl_->front->Stop();
}

}  // namespace quillan::serve
