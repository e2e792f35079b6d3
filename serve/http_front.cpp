/*
 * Runs the web server's connections on one event loop. An accepted socket is counted against the
 * limits and becomes a Connection, which reads a head, hands it to the handler with an Exchange,
 * writes what comes back, and then reads the next head or ends. Exchange and Sink may be used from
 * other threads: they post their work to the loop, so a connection's buffers, phase and queue
 * change there alone, without locks. Pending operations keep their Connection alive through a
 * shared_ptr, while the front's table holds only weak ones. Bind has to succeed before Run, and
 * Stop makes Run return.
 */
#include "http_front.h"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <deque>
#include <optional>
#include <unordered_map>
#include <vector>

#include "server_log.h"

namespace quillan::serve {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using TlsStream = asio::ssl::stream<tcp::socket>;

std::string StatusLine(int status) {
  const auto reason = http::obsolete_reason(static_cast<http::status>(status));
  return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
}

// One piece in HTTP's chunked form, its size in hexadecimal first: 26 bytes go out as "1a", a line
// end, the bytes and another line end.
std::string Chunk(const std::string& piece) {
  char size[20];
  const int n = std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
  return std::string(size, static_cast<std::size_t>(n)) + piece + "\r\n";
}

constexpr char kLastChunk[] = "0\r\n\r\n";
constexpr std::size_t kReadPiece = 4096;
// After an answer that ends its connection: how long, and how much, of what
// the client still sends is read and dropped.
constexpr auto kLingerTime = std::chrono::seconds(2);
constexpr std::size_t kLingerBytes = 256 * 1024;

}  // namespace

// Header names are compared without regard to case. Count shows whether a field came more than
// once, which Field hides by giving the first.
std::size_t HttpHead::Count(std::string_view name) const {
  return static_cast<std::size_t>(std::count_if(fields.begin(), fields.end(), [&](const auto& f) {
    return beast::iequals(f.first, beast::string_view(name.data(), name.size()));
  }));
}

std::string HttpHead::Field(std::string_view name) const {
  for (const auto& [key, value] : fields)
    if (beast::iequals(key, beast::string_view(name.data(), name.size()))) return value;
  return {};
}

// The bookkeeping of every open connection, kept by the network thread alone.
class Connections {
 public:
  explicit Connections(const HttpLimits& limits) : limits_(limits) {}
  // Until this is called the ceiling is 0 and Admit refuses everyone.
  void SetCeiling(std::size_t ceiling) { ceiling_ = ceiling; }
  bool Admit(const std::string& client) {
    // The lookup creates a zero entry for a new client, so a refusal has to erase it again;
    // otherwise refused addresses would pile up in the map.
    auto& mine = perClient_[client];
    if (open_ >= ceiling_ || mine >= limits_.connectionsPerClient) {
      if (mine == 0) perClient_.erase(client);
      return false;
    }
    ++mine;
    ++open_;
    return true;
  }
  // Must be called once for each successful Admit. The entry goes with the client's last
  // connection, so the map holds only clients that are connected.
  void Leave(const std::string& client) {
    const auto found = perClient_.find(client);
    if (found != perClient_.end() && --found->second == 0) perClient_.erase(found);
    --open_;
  }

 private:
  const HttpLimits& limits_;
  std::size_t ceiling_ = 0;
  std::size_t open_ = 0;
  std::unordered_map<std::string, std::size_t> perClient_;
};

// Gives plain and TLS connections one type, so that a single table can hold both and Stop can
// close them alike.
class ConnectionBase : public std::enable_shared_from_this<ConnectionBase> {
 public:
  virtual ~ConnectionBase() = default;
  virtual void Start() = 0;
  virtual void Close() = 0;
};

struct HttpFront::Impl {
  // The parameters have other names than the members, so `connections(limits)` binds to the member
  // `limits`, which lives as long as the books, and not to an argument that ends with the
  // constructor.
  Impl(HttpLimits l, TlsContext t, std::vector<HeaderField> fields, Handler h, Offload o)
      : limits(l), serverFields(std::move(fields)), handler(std::move(h)),
        offload(std::move(o)), connections(limits) {
    // The SSL context takes over the released handle and frees it from here on.
    if (t != nullptr) tls.emplace(t.release());
  }

  void Accept();
  void Forget(ConnectionBase* connection, const std::string& client) {
    open.erase(connection);
    connections.Leave(client);
  }

  HttpLimits limits;
  std::optional<asio::ssl::context> tls;
  std::vector<HeaderField> serverFields;
  Handler handler;
  Offload offload;
  Connections connections;
  // Weak, so that the table does not keep a connection alive: one whose last handler and exchange
  // are gone is destroyed and takes itself out.
  std::unordered_map<ConnectionBase*, std::weak_ptr<ConnectionBase>> open;
  bool stopping = false;
  int port = 0;
  // Last, so that it goes first: the handlers it still holds end their
  // connections while the bookkeeping above is there.
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  asio::steady_timer acceptPause{io};
};

namespace {

template <typename Stream>
class Connection final : public ConnectionBase {
 public:
  Connection(HttpFront::Impl& front, Stream stream, std::string client)
      : front_(front), stream_(std::move(stream)), timer_(front.io), client_(std::move(client)) {}

  ~Connection() override {
    // Reached unclosed when the last holder let go without Close, as when the loop is destroyed
    // with handlers pending. The books must still be settled, and `closed_` keeps that from
    // happening twice.
    if (!closed_) front_.Forget(this, client_);
  }

  void Start() override {
    if constexpr (std::is_same_v<Stream, TlsStream>) {
      // The phase is still kHead with no byte counted, so a handshake that runs out of time is
      // closed without an answer.
      Arm(Clock::now() + front_.limits.requestTime);
      stream_.async_handshake(asio::ssl::stream_base::server,
                              [self = Self()](beast::error_code ec) {
                                if (ec) return self->Close();
                                self->NextRequest();
                              });
    } else {
      NextRequest();
    }
  }

  // May be called repeatedly; only the first call acts. Closing the socket makes pending reads and
  // writes finish with an error, and handlers already queued still run afterwards, which is why
  // they check `closed_` first.
  void Close() override {
    if (closed_) return;
    closed_ = true;
    // Lets sinks on other threads see the end without touching the connection.
    gone_->store(true);
    timer_.cancel();
    beast::error_code ec;
    auto& socket = beast::get_lowest_layer(stream_);
    socket.shutdown(tcp::socket::shutdown_both, ec);
    socket.close(ec);
    front_.Forget(this, client_);
  }

  // --- what the application's exchange asks, on the network thread ---

  void Send(HttpAnswer answer, Clock::time_point notBefore) {
    if (closed_) return;
    // The default `notBefore` is the clock's epoch, which has passed, so an ordinary answer goes
    // straight on, as does the second call made by the timer below.
    if (notBefore > Clock::now()) {
      // A delay (a refused login's): the timer is free while the answer is made.
      timer_.expires_at(notBefore);
      // The handler owns the answer while it waits. If the connection closes meanwhile, the timer
      // is cancelled and the answer is dropped.
      timer_.async_wait([self = Self(), answer = std::move(answer)](beast::error_code ec) mutable {
        if (!ec) self->Send(std::move(answer), {});
      });
      return;
    }
    // An answer can ask for the end of the connection but cannot undo an end that OnHead already
    // decided.
    closeAfter_ = closeAfter_ || answer.close;
    WebResponse& page = answer.page;
    std::string head = StatusLine(page.status);
    AddFields(head, answer.headers);
    head += "Content-Type: " + page.contentType + "\r\n";
    // A HEAD request gets the same header fields as a GET, length or chunking included, but no
    // body, so nothing is pulled for it either.
    rest_ = headOnly_ ? nullptr : page.rest;
    if (page.rest) {
      head += "Transfer-Encoding: chunked\r\n";
    } else {
      head += "Content-Length: " + std::to_string(page.body.size()) + "\r\n";
    }
    if (closeAfter_) head += "Connection: close\r\n";
    head += "\r\n";
    phase_ = page.rest && !headOnly_ ? Phase::kPulling : Phase::kAnswering;
    // The body goes out as it is, beside the head, not copied behind it.
    std::string body;
    // An empty first piece is left out, because a chunk of size 0 would end the body before the
    // rest was pulled.
    if (!headOnly_) body = page.rest ? (page.body.empty() ? "" : Chunk(page.body)) : std::move(page.body);
    Queue(std::move(head), std::move(body));
  }

  void StartStream(std::string contentType, std::vector<HeaderField> fields) {
    if (closed_) return;
    std::string head = StatusLine(200);
    AddFields(head, fields);
    head += "Content-Type: " + contentType + "\r\nTransfer-Encoding: chunked\r\n\r\n";
    phase_ = Phase::kStreaming;
    closeAfter_ = true;
    Queue(std::move(head));
    WatchForEnd();
  }

  void PushText(const std::string& text) {
    // Text can arrive after the connection has closed, since Push only posts it; it is dropped
    // here.
    if (closed_ || phase_ != Phase::kStreaming) return;
    // The bound is tested before the new text is added, so the queue can pass it by one piece. The
    // next push then closes the connection, unless enough has been written by that time.
    if (queuedBytes_ > front_.limits.streamBuffer) return Close();  // it does not keep up
    Queue(Chunk(text));
  }

  std::shared_ptr<std::atomic<bool>> Gone() const { return gone_; }
  std::shared_ptr<Connection> Self() {
    return std::static_pointer_cast<Connection>(shared_from_this());
  }

 private:
  // What the connection is doing, which decides what a timeout means and what follows once the
  // queue is empty: kAnswering ends the exchange, kPulling fetches the next piece, and kStreaming
  // waits for more text.
  enum class Phase { kHead, kWorking, kAnswering, kPulling, kStreaming, kLingering };

  void AddFields(std::string& head, const std::vector<HeaderField>& fields) const {
    for (const auto& [name, value] : front_.serverFields) head += name + ": " + value + "\r\n";
    for (const auto& [name, value] : fields) head += name + ": " + value + "\r\n";
  }

  // One deadline at a time: a handshake's, a head's, a write's.
  void Arm(Clock::time_point deadline) {
    timer_.expires_at(deadline);
    // Cancelling cannot recall a handler that is already queued as expired. Each Arm or Disarm
    // therefore changes `armed_`, and a handler with an older number does nothing; without it a
    // deadline already met could close the connection.
    timer_.async_wait([self = Self(), generation = ++armed_](beast::error_code ec) {
      if (ec || generation != self->armed_ || self->closed_) return;
      self->TimeOut();
    });
  }

  void Disarm() {
    ++armed_;
    timer_.cancel();
  }

  void TimeOut() {
    if (phase_ == Phase::kHead && gotByte_) {
      // Begun and not finished in time, however steadily it dripped.
      timedOut_ = true;
      // Cancels the read rather than closing, so that OnHeadRead gets the error, sees `timedOut_`
      // and can still answer 408.
      beast::get_lowest_layer(stream_).cancel();
      return;
    }
    Close();
  }

  void NextRequest() {
    if (closed_) return;
    if (front_.stopping || exchanges_ >= front_.limits.exchangesPerConnection) return Close();
    phase_ = Phase::kHead;
    // A parser serves one message, so each request gets a new one. `buffer_` stays, as it may
    // already hold the start of the next request.
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(front_.limits.maxHead));
    parser_->eager(false);
    // A client may send its next request before the last answer is out. Bytes left in the buffer
    // count as a request begun, so it gets the request's time and not the idle time.
    gotByte_ = buffer_.size() > 0;
    Arm(Clock::now() + (gotByte_ ? front_.limits.requestTime : front_.limits.idleTime));
    Parse();
  }

  void ReadHead() {
    stream_.async_read_some(buffer_.prepare(kReadPiece),
                            [self = Self()](beast::error_code ec, std::size_t n) {
                              self->OnHeadRead(ec, n);
                            });
  }

  void OnHeadRead(beast::error_code ec, std::size_t n) {
    if (closed_) return;
    if (ec) return timedOut_ ? Refuse(408, "") : Close();
    buffer_.commit(n);
    // The idle deadline gives way to the request's at the first byte alone. Later bytes do not
    // extend it: with the default of 10 seconds, a client sending one byte a second is cut off
    // after 10.
    if (!gotByte_ && n > 0) {
      gotByte_ = true;
      Arm(Clock::now() + front_.limits.requestTime);
    }
    Parse();
  }

  // Called with whatever is buffered, perhaps nothing. It reads more until the head is complete,
  // and consumes only what the parser took, so bytes behind the head stay for the next request.
  void Parse() {
    beast::error_code ec;
    if (buffer_.size() > 0) buffer_.consume(parser_->put(buffer_.data(), ec));
    if (ec == http::error::need_more || (!ec && !parser_->is_header_done())) return ReadHead();
    if (ec == http::error::header_limit) {
      const std::string_view seen(static_cast<const char*>(buffer_.data().data()),
                                  buffer_.size());
      // No line end within the limit means the request line alone filled it, hence 414; otherwise
      // the fields after it did, hence 431.
      const std::size_t lineEnd = seen.find("\r\n");
      return lineEnd == std::string_view::npos
                 ? Refuse(414, "the request's address is too long")
                 : Refuse(431, "the request's header is too large");
    }
    if (ec) return Refuse(400, "a malformed request");
    OnHead();
  }

  void OnHead() {
    // No deadline runs while the application works, so a slow query does not cost the client its
    // connection.
    Disarm();
    phase_ = Phase::kWorking;
    // Counted before the comparison below: with a limit of 100, the hundredth request finds 100
    // here and its answer carries "Connection: close".
    ++exchanges_;
    const auto& request = parser_->get();
    HttpHead head;
    head.method = std::string(request.method_string());
    head.target = std::string(request.target());
    for (const auto& field : request)
      head.fields.emplace_back(std::string(field.name_string()), std::string(field.value()));
    head.client = client_;
    headOnly_ = request.method() == http::verb::head;
    // A body is never read: whatever the answer, the connection ends with it.
    closeAfter_ = !request.keep_alive() || !parser_->is_done() ||
                  exchanges_ >= front_.limits.exchangesPerConnection;
    // Everything the answer depends on, such as `headOnly_` and `closeAfter_`, is set before the
    // handler gets the exchange.
    front_.handler(std::move(head), MakeExchange());
  }

  std::shared_ptr<HttpExchange> MakeExchange();

  // Answers without the handler. The connection has to end, because after a broken or oversized
  // head there is no telling where the next request would begin.
  void Refuse(int status, const std::string& words) {
    phase_ = Phase::kAnswering;
    closeAfter_ = true;
    std::string head = StatusLine(status);
    AddFields(head, {});
    head += "Content-Type: text/plain; charset=utf-8\r\nContent-Length: " +
            std::to_string(words.size()) + "\r\nConnection: close\r\n\r\n" + words;
    Queue(std::move(head));
  }

  // Adds to the queue and starts a write only if none is running; otherwise OnWritten picks the
  // pieces up. This keeps writes in order and to one at a time, as the stream requires.
  void Queue(std::string text, std::string more = {}) {
    for (std::string* piece : {&text, &more}) {
      if (piece->empty()) continue;
      queuedBytes_ += piece->size();
      out_.push_back(std::move(*piece));
    }
    if (out_.empty()) return AfterWrites();
    if (!writing_) WriteSome();
  }

  // What is queued, as many pieces as one write takes.
  void WriteSome() {
    writing_ = true;
    // Armed anew for each write, so the limit is on a client that takes nothing, not on the length
    // of the whole answer.
    Arm(Clock::now() + front_.limits.writeIdleTime);
    constexpr std::size_t kPiecesAtOnce = 16;
    std::vector<asio::const_buffer> pieces;
    for (std::size_t i = 0; i < out_.size() && i < kPiecesAtOnce; ++i) {
      const std::size_t from = i == 0 ? written_ : 0;
      // The buffers point into the strings in `out_`, which must stay put until the write
      // completes. Appending to a deque does not move its elements, and pieces are removed only in
      // OnWritten.
      pieces.emplace_back(out_[i].data() + from, out_[i].size() - from);
    }
    stream_.async_write_some(
        pieces, [self = Self()](beast::error_code ec, std::size_t n) { self->OnWritten(ec, n); });
  }

  void OnWritten(beast::error_code ec, std::size_t n) {
    if (closed_) return;
    if (ec) return Close();
    queuedBytes_ -= n;
    // A write may end anywhere. With pieces of 100 and 50 bytes and n = 120, the first is removed,
    // 20 remain to count, and `written_` becomes 20, so the next write starts there with 30 bytes
    // to go.
    while (n > 0) {
      const std::size_t left = out_.front().size() - written_;
      if (n < left) {
        written_ += n;
        break;
      }
      n -= left;
      out_.pop_front();
      written_ = 0;
    }
    if (!out_.empty()) return WriteSome();
    writing_ = false;
    // An open stream with nothing to send, or an export waiting for its next piece, must not run
    // into the write deadline.
    Disarm();
    AfterWrites();
  }

  // Everything queued has gone out.
  void AfterWrites() {
    switch (phase_) {
      case Phase::kPulling: return Pull();
      case Phase::kAnswering: return closeAfter_ ? Linger() : NextRequest();
      default: return;
    }
  }

  // The answer is out: the sending side is closed, and what the client
  // still sends (a refused body) is read and dropped for a moment before
  // the socket closes. Closed with unread data, it would be reset, and the
  // reset can reach the client before the answer it has not yet read.
  void Linger() {
    phase_ = Phase::kLingering;
    beast::error_code ec;
    beast::get_lowest_layer(stream_).shutdown(tcp::socket::shutdown_send, ec);
    if (ec) return Close();
    // One deadline for the whole linger, not renewed by what arrives. Together with the byte bound
    // in Drain it stops a client that keeps sending from holding the connection.
    Arm(Clock::now() + kLingerTime);
    Drain(0);
  }

  void Drain(std::size_t drained) {
    if (closed_) return;
    if (drained > kLingerBytes) return Close();
    buffer_.clear();
    // Reads the socket itself, beneath any TLS, since the bytes are only dropped and need no
    // decrypting.
    beast::get_lowest_layer(stream_).async_read_some(
        buffer_.prepare(kReadPiece), [self = Self(), drained](beast::error_code ec, std::size_t n) {
          if (ec) return self->Close();
          self->Drain(drained + n);
        });
  }

  // An export's next piece, made on a query thread while nothing waits here.
  void Pull() {
    // Called only once the queue is empty, so an export makes no piece before the last one was
    // written, and a slow client slows the export instead of filling memory.
    front_.offload([self = Self(), rest = rest_]() mutable {
      std::string piece, error;
      const bool more = rest(piece, error);
      auto& io = self->front_.io;
      // `self` is moved, not copied, so the query thread keeps no reference that could turn out to
      // be the last and destroy the connection off the network thread.
      asio::post(io, [self = std::move(self), more, piece = std::move(piece),
                      error = std::move(error)]() mutable {
        self->OnPiece(more, std::move(piece), error);
      });
    });
  }

  void OnPiece(bool more, std::string piece, const std::string& error) {
    if (closed_) return;
    if (more) {
      // An empty piece with more to come is not sent, as a chunk of size 0 would end the body; the
      // next one is asked for at once.
      if (piece.empty()) return Pull();
      return Queue(Chunk(piece));
    }
    if (!error.empty()) {
      // Cut short: the client sees an answer that did not end.
      LogFault(error);
      return Close();
    }
    // With the phase back at kAnswering, the written last chunk leads to the next request or the
    // linger, as for any other answer.
    phase_ = Phase::kAnswering;
    rest_ = nullptr;
    Queue(kLastChunk);
  }

  // A stream's client sends nothing more; a read ends when it goes.
  void WatchForEnd() {
    // Without a read pending, a client that leaves a quiet stream would go unnoticed until the
    // next write. Whatever it does send is thrown away.
    stream_.async_read_some(buffer_.prepare(kReadPiece),
                            [self = Self()](beast::error_code ec, std::size_t) {
                              if (ec) return self->Close();
                              self->buffer_.clear();
                              self->WatchForEnd();
                            });
  }

  HttpFront::Impl& front_;
  Stream stream_;
  asio::steady_timer timer_;
  std::string client_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> parser_;
  Phase phase_ = Phase::kHead;
  std::uint64_t armed_ = 0;
  bool closed_ = false;
  bool gotByte_ = false;
  bool timedOut_ = false;
  bool headOnly_ = false;
  bool closeAfter_ = false;
  std::size_t exchanges_ = 0;
  std::deque<std::string> out_;
  std::size_t written_ = 0;  // of out_.front()
  std::size_t queuedBytes_ = 0;
  bool writing_ = false;
  std::function<bool(std::string&, std::string&)> rest_;
  std::shared_ptr<std::atomic<bool>> gone_ = std::make_shared<std::atomic<bool>>(false);
};

// Holds its connection weakly, so an application that keeps a sink does not keep the connection.
// The flag is shared and can be read after the connection is gone.
template <typename Stream>
class Sink final : public StreamSink {
 public:
  Sink(std::weak_ptr<Connection<Stream>> connection, std::shared_ptr<std::atomic<bool>> gone,
       asio::io_context& io)
      : connection_(std::move(connection)), gone_(std::move(gone)), io_(io) {}
  bool Push(std::string text) override {
    if (gone_->load()) return false;
    asio::post(io_, [connection = connection_, text = std::move(text)] {
      if (auto c = connection.lock()) c->PushText(text);
    });
    // True means only that the text was handed to the loop; the connection may still close before
    // it is written.
    return true;
  }
  bool Open() const override { return !gone_->load(); }

 private:
  std::weak_ptr<Connection<Stream>> connection_;
  std::shared_ptr<std::atomic<bool>> gone_;
  asio::io_context& io_;
};

// Keeps the connection alive while the application prepares its answer. Answer and OpenStream move
// the pointer out, so whichever comes first counts, and later calls and the destructor find null
// and do nothing.
template <typename Stream>
class Exchange final : public HttpExchange {
 public:
  Exchange(std::shared_ptr<Connection<Stream>> connection, asio::io_context& io)
      : connection_(std::move(connection)), io_(io) {}
  // Never answered (the application dropped it): the connection ends, on
  // the network thread, which alone keeps the books.
  ~Exchange() override {
    if (connection_ == nullptr) return;
    asio::post(io_, [connection = std::move(connection_)] { connection->Close(); });
  }
  void Answer(HttpAnswer answer, Clock::time_point notBefore) override {
    if (connection_ == nullptr) return;
    asio::post(io_, [connection = std::move(connection_), answer = std::move(answer),
                     notBefore]() mutable { connection->Send(std::move(answer), notBefore); });
  }
  std::shared_ptr<StreamSink> OpenStream(std::string contentType,
                                         std::vector<HeaderField> fields) override {
    if (connection_ == nullptr) return nullptr;
    // The sink is made before `connection_` is moved away. The head is posted before the sink is
    // returned, so what the caller pushes queues up behind it.
    auto sink = std::make_shared<Sink<Stream>>(connection_, connection_->Gone(), io_);
    asio::post(io_, [connection = std::move(connection_), contentType = std::move(contentType),
                     fields = std::move(fields)]() mutable {
      connection->StartStream(std::move(contentType), std::move(fields));
    });
    return sink;
  }

 private:
  std::shared_ptr<Connection<Stream>> connection_;
  asio::io_context& io_;
};

// Defined down here because it creates an Exchange, which in turn needs the complete Connection.
template <typename Stream>
std::shared_ptr<HttpExchange> Connection<Stream>::MakeExchange() {
  return std::make_shared<Exchange<Stream>>(Self(), front_.io);
}

// Connections the process can hold: the files it may open, raised to the
// hard limit (a service's soft limit is 1,024), less a margin for its own.
std::size_t FileCeiling() {
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) != 0) return 1000;
  if (files.rlim_cur < files.rlim_max) {
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, 1 << 20);
    setrlimit(RLIMIT_NOFILE, &files);
    // Read again because raising the limit may have failed; the value in force is what counts.
    getrlimit(RLIMIT_NOFILE, &files);
  }
  constexpr rlim_t kOwnFiles = 64;
  // With a limit of 4,096 this gives 4,032. At 128 or below the margin would take half or more, so
  // half is given instead: 100 files allow 50 connections.
  return files.rlim_cur > 2 * kOwnFiles ? static_cast<std::size_t>(files.rlim_cur - kOwnFiles)
                                        : static_cast<std::size_t>(files.rlim_cur / 2);
}

}  // namespace

// Each accept starts the next, whether the connection was taken or refused, and after an error
// once the pause is over.
void HttpFront::Impl::Accept() {
  acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (stopping) return;
    if (ec) {
      // Out of files, most likely: try again shortly rather than spin.
      acceptPause.expires_after(std::chrono::milliseconds(100));
      acceptPause.async_wait([this](beast::error_code) { Accept(); });
      return;
    }
    beast::error_code peerFault;
    const auto peer = socket.remote_endpoint(peerFault);
    // If the peer's address cannot be read, the client is the empty string, and all such
    // connections share one client's allowance.
    const std::string client = peerFault ? std::string() : peer.address().to_string();
    if (!connections.Admit(client)) {
      socket.close(peerFault);
      return Accept();
    }
    socket.set_option(tcp::no_delay(true), peerFault);
    socket.set_option(asio::socket_base::send_buffer_size(limits.sendBuffer), peerFault);
    std::shared_ptr<ConnectionBase> connection;
    if (tls) {
      connection = std::make_shared<Connection<TlsStream>>(*this, TlsStream(std::move(socket), *tls),
                                                           client);
    } else {
      connection = std::make_shared<Connection<tcp::socket>>(*this, std::move(socket), client);
    }
    // Entered before Start, which may already close the connection and take it out again. After
    // Start, its pending operation is what keeps it alive.
    open.emplace(connection.get(), connection);
    connection->Start();
    Accept();
  });
}

HttpFront::HttpFront(HttpLimits limits, TlsContext tls, std::vector<HeaderField> serverFields,
                     Handler handler, Offload offload)
    : impl_(std::make_unique<Impl>(limits, std::move(tls), std::move(serverFields),
                                   std::move(handler), std::move(offload))) {
  // The lower bound wins: the default of 16,384 connections on a process limited to 4,096 files
  // becomes 4,032.
  impl_->connections.SetCeiling(std::min(limits.maxConnections, FileCeiling()));
}

HttpFront::~HttpFront() = default;

bool HttpFront::Bind(const std::string& host, int port, std::string& error) {
  beast::error_code ec;
  // Takes a numeric address only; no name is looked up. After a failure each later step is
  // skipped, so `ec` keeps the first error.
  const auto address = asio::ip::make_address(host, ec);
  const tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
  auto& acceptor = impl_->acceptor;
  if (!ec) acceptor.open(endpoint.protocol(), ec);
  // Not SO_REUSEPORT: a second server on a port in use must be refused,
  // not handed half its connections.
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    error = "cannot listen on " + host + " port " + std::to_string(port) +
            " (in use, or not an address of this host)";
    return false;
  }
  // Asked of the socket, since for port 0 only the system knows which port was given.
  impl_->port = acceptor.local_endpoint().port();
  return true;
}

int HttpFront::Port() const { return impl_->port; }

void HttpFront::Run() {
  Impl& s = *impl_;
  // The first accept is posted so that it starts inside the loop. The thread that calls Run
  // becomes the network thread until Stop.
  asio::post(s.io, [&s] {
    if (!s.stopping) s.Accept();
  });
  s.io.run();
}

// Only posts the work and returns, so the connections may still be open when the caller goes on;
// the end of Run marks the finish.
void HttpFront::Stop() {
  Impl& s = *impl_;
  asio::post(s.io, [&s] {
    s.stopping = true;
    beast::error_code ec;
    s.acceptor.close(ec);
    s.acceptPause.cancel();
    // Collected first because Close removes the connection from `s.open`, which must not change
    // while it is being walked.
    std::vector<std::shared_ptr<ConnectionBase>> open;
    for (auto& [raw, weak] : s.open)
      if (auto c = weak.lock()) open.push_back(std::move(c));
    for (auto& c : open) c->Close();
    s.io.stop();
  });
}

}  // namespace quillan::serve
