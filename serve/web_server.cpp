#include "web_server.h"

#include <httplib.h>
#include <sys/socket.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <thread>

#include "basic_auth.h"
#include "login_throttle.h"
#include "exchange_server.h"
#include "fleet_api.h"
#include "fleet_cursor.h"
#include "fleet_json.h"
#include "fleet_pages.h"
#include "fleet_request.h"
#include "page_layout.h"
#include "server_log.h"
#include "web_text.h"
#include "web_assets.h"
#include "time_input.h"
#include "utf8_text.h"

namespace quillan::serve {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char kContentSecurityPolicy[] =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
    "connect-src 'self'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'";

// How often a live stream looks for new events, and how long it stays
// quiet before it sends a comment that finds a closed connection.
constexpr auto kStreamPoll = std::chrono::milliseconds(200);
constexpr auto kStreamKeepAlive = std::chrono::seconds(15);


WebRequest FromHttp(const httplib::Request& req) {
  WebRequest out;
  out.path = req.path;
  for (const auto& [name, value] : req.params) out.query.emplace(name, value);
  return out;
}

void Answer(httplib::Response& res, const WebResponse& page) {
  res.status = page.status;
  if (!page.rest) return res.set_content(page.body, page.contentType.c_str());
  // Sent as it is made, a piece at a time: a large export neither waits
  // for its last row nor holds itself whole in memory.
  auto first = std::make_shared<std::string>(page.body);
  auto rest = page.rest;
  res.set_chunked_content_provider(
      page.contentType, [first, rest](std::size_t, httplib::DataSink& sink) {
        if (!first->empty()) {
          const bool written = sink.write(first->data(), first->size());
          first->clear();
          return written;
        }
        std::string piece, error;
        if (rest(piece, error)) return piece.empty() || sink.write(piece.data(), piece.size());
        if (!error.empty()) {
          LogFault(error);
          return false;
        }
        sink.done();
        return true;
      });
}

// The answer, and the end of its connection: nothing more is read from it,
// so that what the request carried is never taken for the next request.
void AnswerAndClose(httplib::Response& res, const WebResponse& page) {
  res.set_header("Connection", "close");
  ExchangeServer::EndConnection();
  Answer(res, page);
}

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
  std::unique_ptr<ExchangeServer> server;
  std::atomic<bool> stopping{false};
  std::atomic<std::size_t> streams{0};

  httplib::Server::HandlerResponse Gate(const httplib::Request& req, httplib::Response& res) {
    if (req.headers.size() > limits.maxHeaders) {
      Answer(res, TextResponse(431, "too many header fields"));
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.get_header_value_count("Host") > 1 || !hosts.Allows(req.get_header_value("Host"))) {
      Answer(res, TextResponse(421, "this server answers to localhost and its address only "
                                    "(quillan serve --web-host NAME adds a name)"));
      return httplib::Server::HandlerResponse::Handled;
    }
    // One length only: two could be read one way here and another way by
    // a proxy in front.
    if (req.get_header_value_count("Content-Length") > 1) {
      AnswerAndClose(res, TextResponse(400, "more than one Content-Length"));
      return httplib::Server::HandlerResponse::Handled;
    }
    // Pages take no body; the library would leave a GET's body unread, to
    // be taken for the next request on the connection.
    const std::string length = req.get_header_value("Content-Length");
    if (req.has_header("Transfer-Encoding") || (!length.empty() && length != "0")) {
      std::size_t bytes = 0;
      const auto [end, fault] = std::from_chars(length.data(), length.data() + length.size(), bytes);
      const bool tooLong = !length.empty() && (fault != std::errc() || bytes > limits.maxBody);
      AnswerAndClose(res, tooLong ? TextResponse(413, "the request is too large")
                                  : TextResponse(400, "a request here carries no body"));
      return httplib::Server::HandlerResponse::Handled;
    }
    if (auth) {
      const auto now = Clock::now();
      if (const long wait = throttle.WaitSeconds(req.remote_addr, now); wait > 0) {
        res.set_header("Retry-After", std::to_string(wait));
        Answer(res, TextResponse(429, "too many failed logins from this address; try later"));
        return httplib::Server::HandlerResponse::Handled;
      }
      if (!auth->Allows(req.get_header_value("Authorization"))) {
        // A request without credentials is a browser asking for them, not a guess.
        if (req.has_header("Authorization")) throttle.Failed(req.remote_addr, now);
        // The same wait for every refusal, whatever the name and password.
        std::this_thread::sleep_until(now + std::chrono::milliseconds(limits.refusedLoginDelayMs));
        res.set_header("WWW-Authenticate", "Basic realm=\"Quillan\", charset=\"UTF-8\"");
        Answer(res, TextResponse(401, "unauthorized"));
        return httplib::Server::HandlerResponse::Handled;
      }
      throttle.Passed(req.remote_addr);
    }
    return httplib::Server::HandlerResponse::Unhandled;
  }

  void Route(const httplib::Request& req, httplib::Response& res) {
    const WebRequest request = FromHttp(req);
    const std::string& path = request.path;
    for (const auto& [name, value] : request.query)
      if (!text::WellFormedText(name) || !text::WellFormedText(value)) {
        static constexpr char kNotText[] = "a parameter is not UTF-8 text or holds NUL";
        res.set_header("Cache-Control", "no-store");
        return Answer(res, path.rfind("/api/", 0) == 0 ? ApiError(400, kNotText)
                                                       : TextResponse(400, kNotText));
      }
    const bool exporting = !request.Param("format").empty();
    if (const WebAsset* asset = FindAsset(path)) {
      res.set_header("Cache-Control", "max-age=3600");
      res.set_content(std::string(asset->body), std::string(asset->contentType).c_str());
      return;
    }
    if (path == "/events/stream")
      return Stream(request, req.get_header_value("Last-Event-ID"), res);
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
    else if (path.rfind("/api/", 0) == 0) page = ApiError(404, "no such API call");
    else page = ErrorPage(404, "no page at this address");
    res.set_header("Cache-Control", "no-store");
    Answer(res, page);
  }

  // Server-sent events: each new event as one "event" message, in the
  // order the inventory received them, polled from the view. Each carries
  // its place as its id: a browser that reconnects sends the last one back
  // (Last-Event-ID) and gets what it missed meanwhile.
  void Stream(const WebRequest& request, const std::string& lastEventId,
              httplib::Response& res) {
    EventQuery query;
    std::string error;
    WebRequest filters = request;
    if (!ReadEventQuery(filters, query, error)) return Answer(res, TextResponse(400, error));
    if (!lastEventId.empty()) {
      if (!ArrivalOf(lastEventId)) return Answer(res, TextResponse(400, kBadCursorError));
      query.newerThan = lastEventId;
    }
    if (!query.newerThan) {
      // From now on: the newest event so far is where the stream starts.
      EventQuery newest = query;
      newest.limit = 1;
      EventPage page;
      if (!view.Events(newest, page, error)) return Answer(res, TextFailed(error));
      query.newerThan = page.newest;
    }
    query.after.clear();
    query.limit = 100;
    if (streams.fetch_add(1) >= limits.maxStreams) {
      --streams;
      res.set_header("Retry-After", "10");
      return Answer(res, TextResponse(503, "too many live streams; reload later"));
    }
    res.set_header("Cache-Control", "no-store");
    auto cursor = std::make_shared<EventQuery>(query);
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, cursor](std::size_t, httplib::DataSink& sink) {
          const auto quietSince = Clock::now();
          while (!stopping && sink.is_writable()) {
            EventPage page;
            std::string fault;
            if (!view.Events(*cursor, page, fault)) return false;
            if (!page.events.empty()) {
              std::string text;
              for (const Event& e : page.events)
                text += "id: " + ArrivalCursor(e.arrival) + "\nevent: event\ndata: " + EventJson(e) +
                        "\n\n";
              cursor->newerThan = page.newest;
              return sink.write(text.data(), text.size());
            }
            if (Clock::now() - quietSince > kStreamKeepAlive) {
              static constexpr char kComment[] = ": still here\n\n";
              return sink.write(kComment, sizeof kComment - 1);
            }
            std::this_thread::sleep_for(kStreamPoll);
          }
          sink.done();
          return false;
        },
        [this](bool) { --streams; });
  }

};

WebServer::WebServer(FleetView& view, ListenAddress address, std::optional<WebConfig> config,
                     HostNames hosts, WebLimits limits)
    : impl_(std::make_unique<Impl>(view, std::move(address), std::move(config), std::move(hosts),
                                   limits)) {}

WebServer::~WebServer() { Stop(); }

bool WebServer::Bind(std::string& error) {
  Impl& s = *impl_;
  TlsContext tls(nullptr, SSL_CTX_free);
  if (s.config && s.config->Tls() &&
      !(tls = LoadTlsContext(s.config->certFile, s.config->keyFile, error)))
    return false;
  ExchangeLimits exchange;
  exchange.requestTime = std::chrono::seconds(s.limits.requestSeconds);
  exchange.idleTime = std::chrono::seconds(s.limits.keepAliveSeconds);
  exchange.readTime = std::chrono::seconds(s.limits.readTimeoutSeconds);
  exchange.exchangesPerConnection = s.limits.keepAliveRequests;
  exchange.workers = s.limits.threads;
  s.server = std::make_unique<ExchangeServer>(exchange, std::move(tls));
  if (s.config && !s.config->users.empty())
    s.auth = std::make_unique<BasicAuth>(s.config->users);
  httplib::Server& http = *s.server;
  const WebLimits& l = s.limits;
  // The library's default also shares the port (SO_REUSEPORT): a second
  // server on a port in use would take half its connections instead of
  // being refused.
  http.set_socket_options([](socket_t sock) {
    const int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  http.set_payload_max_length(l.maxBody);
  http.set_read_timeout(l.readTimeoutSeconds, 0);
  http.set_write_timeout(l.writeTimeoutSeconds, 0);
  http.set_keep_alive_timeout(l.keepAliveSeconds);
  http.set_keep_alive_max_count(l.keepAliveRequests);
  http.set_default_headers({
      {"Content-Security-Policy", kContentSecurityPolicy},
      {"X-Content-Type-Options", "nosniff"},
      {"X-Frame-Options", "DENY"},
      {"Referrer-Policy", "no-referrer"},
  });
  http.set_pre_routing_handler(
      [&s](const httplib::Request& req, httplib::Response& res) { return s.Gate(req, res); });
  http.Get(".*", [&s](const httplib::Request& req, httplib::Response& res) { s.Route(req, res); });
  http.set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        Answer(res, TextResponse(500, "internal error"));
      });
  if (s.address.port == 0) {
    port_ = http.bind_to_any_port(s.address.host);
    if (port_ < 0) port_ = 0;
  } else if (http.bind_to_port(s.address.host, s.address.port)) {
    port_ = s.address.port;
  }
  if (port_ != 0) s.server->WidenBacklog();
  if (port_ == 0) {
    error = "cannot listen on " + s.address.host + " port " + std::to_string(s.address.port) +
            " (in use, or not an address of this host)";
    return false;
  }
  return true;
}

void WebServer::Run() {
  if (impl_->server) impl_->server->listen_after_bind();
}

void WebServer::Stop() {
  impl_->stopping = true;
  if (impl_->server) impl_->server->stop();
  if (impl_->server) impl_->server->Shutdown();
}

}  // namespace quillan::serve
