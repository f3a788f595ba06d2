#include "server/net/http_session.h"

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http.hpp>

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>

namespace srv {

namespace {
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace asio = boost::asio;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

// Pipelined bytes held beyond the request being parsed (the parser itself bounds a request).
constexpr size_t kMaxBuffered = 1 << 20;
// What the server reads and drops after a refusal before it closes, so that the client sees the
// reply instead of a reset caused by its own unread bytes.
constexpr size_t kMaxDrainBytes = 1 << 20;
constexpr auto kDrainTime = std::chrono::seconds(1);
constexpr char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";

int msUntil(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return int(std::clamp<long long>(left, 0, 60'000));
}

// Waits for `events` on `fd` until `deadline`; false when the time ran out first.
bool waitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    int left = msUntil(deadline);
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, left);
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return true;  // the next receive or send reports it
  }
}

// The connection as Beast's synchronous stream. A read while awaiting a request blocks in the
// kernel (its SO_RCVTIMEO ends an idle connection); reads inside a request and every write are
// tried at once and wait only with a poll bounded by the request's deadline.
class SocketStream {
 public:
  SocketStream(int fd, const HttpSessionLimits& limits) : fd_(fd), limits_(limits) {}

  // The next request starts; `bytesWaiting`: part of it has already been read.
  void beginRequest(bool bytesWaiting) {
    idle_ = !bytesWaiting;
    start_ = Clock::now();
    deadline_ = start_ + std::min(limits_.head, limits_.request);
  }
  // The head is in: the body may take what is left of the whole request's time.
  void beginBody() { deadline_ = start_ + limits_.request; }
  void beginReply() { deadline_ = Clock::now() + limits_.request; }
  bool gotSome() const { return !idle_; }

  template <class Buffers>
  size_t read_some(const Buffers& buffers, error_code& ec) {
    for (auto it = asio::buffer_sequence_begin(buffers); it != asio::buffer_sequence_end(buffers); ++it) {
      asio::mutable_buffer b = *it;
      if (b.size()) return receive(b.data(), b.size(), ec);
    }
    ec = {};
    return 0;
  }
  template <class Buffers>
  size_t read_some(const Buffers& buffers) {
    return orThrow([&](error_code& ec) { return read_some(buffers, ec); });
  }

  template <class Buffers>
  size_t write_some(const Buffers& buffers, error_code& ec) {
    iovec parts[16];
    size_t count = 0;
    for (auto it = asio::buffer_sequence_begin(buffers); it != asio::buffer_sequence_end(buffers) && count < 16; ++it) {
      asio::const_buffer b = *it;
      if (b.size()) parts[count++] = {const_cast<void*>(b.data()), b.size()};
    }
    return send(parts, count, ec);
  }
  template <class Buffers>
  size_t write_some(const Buffers& buffers) {
    return orThrow([&](error_code& ec) { return write_some(buffers, ec); });
  }

 private:
  // The stream's throwing forms, as Beast's synchronous stream asks for them.
  template <class F>
  static size_t orThrow(F io) {
    error_code ec;
    size_t n = io(ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }

  size_t receive(void* data, size_t size, error_code& ec) {
    ec = {};
    for (;;) {
      ssize_t n = ::recv(fd_, data, size, idle_ ? 0 : MSG_DONTWAIT);
      if (n > 0) {
        if (idle_) beginRequest(true);
        return size_t(n);
      }
      if (n == 0) {
        ec = asio::error::eof;
        return 0;
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        ec = error_code(errno, boost::system::system_category());
        return 0;
      }
      if (idle_ || !waitFor(fd_, POLLIN, deadline_)) {
        ec = asio::error::timed_out;
        return 0;
      }
    }
  }

  size_t send(iovec* parts, size_t count, error_code& ec) {
    ec = {};
    if (count == 0) return 0;
    msghdr msg{};
    msg.msg_iov = parts;
    msg.msg_iovlen = count;
    for (;;) {
      ssize_t n = ::sendmsg(fd_, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n >= 0) return size_t(n);
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        ec = error_code(errno, boost::system::system_category());
        return 0;
      }
      if (!waitFor(fd_, POLLOUT, deadline_)) {
        ec = asio::error::timed_out;
        return 0;
      }
    }
  }

  int fd_;
  const HttpSessionLimits& limits_;
  bool idle_ = true;
  Clock::time_point start_, deadline_;
};

std::string text(beast::string_view s) { return std::string(s.data(), s.size()); }

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The path of a request target, %XX sequences decoded (a malformed one is kept as sent).
std::string decodedPath(beast::string_view target) {
  target = target.substr(0, target.find('?'));
  std::string out;
  out.reserve(target.size());
  for (size_t i = 0; i < target.size(); ++i) {
    int hi, lo;
    if (target[i] == '%' && i + 2 < target.size() && (hi = hexDigit(target[i + 1])) >= 0 && (lo = hexDigit(target[i + 2])) >= 0) {
      out += char(hi * 16 + lo);
      i += 2;
    } else {
      out += target[i];
    }
  }
  return out;
}

// The status the session answers a failed read with; 0: close without a reply (the client left,
// idled or took too long).
int refusalFor(const error_code& ec) {
  if (ec == http::error::body_limit) return 413;
  if (ec == http::error::header_limit || ec == http::error::buffer_overflow) return 431;
  if (ec == http::error::end_of_stream || ec == http::error::partial_message || ec == asio::error::eof ||
      ec == asio::error::timed_out || ec.category() == boost::system::system_category())
    return 0;
  return 400;  // anything the parser found malformed
}

HttpRequest requestFrom(const http::request_parser<http::string_body>& parser, int refusal) {
  HttpRequest r;
  r.refusal = refusal;
  const auto& m = parser.get();
  r.method = text(m.method_string());
  r.target = text(m.target());
  r.path = decodedPath(m.target());
  if (refusal) return r;
  r.session = text(m["X-Session"]);
  r.contentType = text(m[http::field::content_type]);
  // Every X-Forwarded-For line, in order: a proxy may append its own line instead of its entry.
  for (auto [f, end] = m.equal_range("X-Forwarded-For"); f != end; ++f) {
    if (!r.forwardedFor.empty()) r.forwardedFor += ',';
    r.forwardedFor += text(f->value());
  }
  return r;
}

// After a refusal: stop writing, take in what the client still sends (bounded), so that the
// close does not reset the connection before the client read the reply.
void drain(int fd) {
  ::shutdown(fd, SHUT_WR);
  auto deadline = Clock::now() + kDrainTime;
  char sink[16 * 1024];
  for (size_t total = 0; total < kMaxDrainBytes;) {
    ssize_t n = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
    if (n > 0) {
      total += size_t(n);
      continue;
    }
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return;
    if (!waitFor(fd, POLLIN, deadline)) return;
  }
}

bool expectsContinue(const http::request_parser<http::string_body>& parser) {
  auto v = parser.get()[http::field::expect];
  return parser.get().version() >= 11 && beast::iequals(v, "100-continue");
}
}  // namespace

struct RequestScan::Parser {
  http::request_parser<http::buffer_body> p;
  char sink[4096];  // body bytes are counted, not kept
};

RequestScan::RequestScan(size_t maxHeadBytes, size_t maxBodyBytes)
    : parser_(std::make_unique<Parser>()), maxHeadBytes_(maxHeadBytes) {
  parser_->p.header_limit(uint32_t(std::min<size_t>(maxHeadBytes, UINT32_MAX)));
  parser_->p.body_limit(maxBodyBytes);
  parser_->p.eager(true);
}
RequestScan::~RequestScan() = default;
RequestScan::RequestScan(RequestScan&&) noexcept = default;
RequestScan& RequestScan::operator=(RequestScan&&) noexcept = default;

bool RequestScan::headWhole() const { return parser_->p.is_header_done(); }

bool RequestScan::expectsContinue() const {
  if (!headWhole()) return false;
  const auto& m = parser_->p.get();
  return m.version() >= 11 && beast::iequals(m[http::field::expect], "100-continue");
}

ScanResult RequestScan::feed(const std::string& bytes) {
  auto& p = parser_->p;
  while (fed_ < bytes.size() && !p.is_done()) {
    p.get().body().data = parser_->sink;
    p.get().body().size = sizeof parser_->sink;
    error_code ec;
    size_t used = p.put(asio::buffer(bytes.data() + fed_, bytes.size() - fed_), ec);
    fed_ += used;
    if (ec == http::error::need_buffer) continue;
    if (ec == http::error::need_more) break;
    if (ec) return ScanResult::Refused;
    if (used == 0) break;
  }
  if (p.is_done()) return ScanResult::Whole;
  if (!p.is_header_done() && bytes.size() > maxHeadBytes_) return ScanResult::Refused;
  return ScanResult::Incomplete;
}

bool AnswerContinue(int fd, const RequestScan& scan, bool& sent) {
  if (sent || !scan.expectsContinue()) return true;
  constexpr size_t size = sizeof kContinue - 1;
  sent = ::send(fd, kContinue, size, MSG_DONTWAIT | MSG_NOSIGNAL) == ssize_t(size);
  return sent;
}

namespace {
std::string bufferText(const beast::flat_buffer& buffer) {
  auto d = buffer.data();
  return std::string(static_cast<const char*>(d.data()), d.size());
}

// Handing back: the next request must be whole within `limits.handBack` of now, else the
// connection goes back with what came of it. False: the client closed or failed.
enum class NextHead { Whole, HandBack, Gone };
NextHead awaitNextHead(int fd, const HttpSessionLimits& limits, beast::flat_buffer& buffer, bool& continueSent) {
  auto until = Clock::now() + limits.handBack;
  RequestScan scan(limits.maxHeadBytes, limits.maxBodyBytes);
  for (;;) {
    if (scan.feed(bufferText(buffer)) != ScanResult::Incomplete) return NextHead::Whole;
    if (!AnswerContinue(fd, scan, continueSent)) return NextHead::Gone;
    if (Clock::now() >= until) return NextHead::HandBack;
    auto room = buffer.prepare(16 * 1024);
    ssize_t n = ::recv(fd, room.data(), room.size(), 0);  // waits at most SO_RCVTIMEO (handBack)
    if (n > 0) {
      buffer.commit(size_t(n));
    } else if (n == 0) {
      return NextHead::Gone;
    } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      return NextHead::Gone;
    }
  }
}
}  // namespace

HttpConnectionState ServeHttpConnection(int fd, const HttpSessionLimits& limits,
                                        const std::function<HttpReply(HttpRequest&)>& serve, const std::string& address,
                                        HttpConnectionState from) {
  SocketStream stream(fd, limits);
  beast::flat_buffer buffer(kMaxBuffered);
  if (!from.pending.empty()) {
    size_t n = std::min(from.pending.size(), kMaxBuffered);
    buffer.commit(asio::buffer_copy(buffer.prepare(n), asio::buffer(from.pending.data(), n)));
  }
  bool continueSent = from.continueSent;
  for (size_t served = from.served; served < limits.maxRequests;) {
    if (limits.handBack.count() > 0) {
      NextHead next = awaitNextHead(fd, limits, buffer, continueSent);
      if (next == NextHead::Gone) return {};
      if (next == NextHead::HandBack) return {bufferText(buffer), served, true, continueSent};
    }
    http::request_parser<http::string_body> parser;
    parser.header_limit(uint32_t(std::min<size_t>(limits.maxHeadBytes, UINT32_MAX)));
    parser.body_limit(limits.maxBodyBytes);
    stream.beginRequest(buffer.size() > 0);
    error_code ec;
    http::read_header(stream, buffer, parser, ec);
    if (!ec && expectsContinue(parser) && !parser.is_done() && !continueSent) {
      stream.beginReply();
      if (asio::write(stream, asio::buffer(kContinue, sizeof kContinue - 1), ec); ec) return {};
    }
    continueSent = false;  // it was this request's
    if (!ec) stream.beginBody();
    if (!ec && !parser.is_done()) http::read(stream, buffer, parser, ec);

    int refusal = ec ? refusalFor(ec) : 0;
    if (ec && refusal == 0) return {};
    HttpRequest request = requestFrom(parser, refusal);
    if (!refusal) request.body = std::move(parser.get().body());
    request.address = address;
    ++served;
    bool keepAlive = !refusal && parser.get().keep_alive() && served < limits.maxRequests;

    HttpReply reply = serve(request);
    http::response<http::string_body> res;
    res.version(refusal || parser.get().version() != 10 ? 11 : 10);
    res.result(unsigned(reply.status));
    res.set(http::field::content_type, reply.contentType);
    if (parser.get().method() == http::verb::head) {
      res.content_length(reply.body.size());  // the length of what a GET would have sent
    } else {
      res.body() = std::move(reply.body);
      res.prepare_payload();
    }
    res.keep_alive(keepAlive);
    if (keepAlive)
      res.set(http::field::keep_alive, "timeout=" + std::to_string(std::max<long long>(1, limits.idle.count() / 1000)) +
                                           ", max=" + std::to_string(limits.maxRequests - served));
    stream.beginReply();
    http::write(stream, res, ec);
    if (ec) return {};
    if (refusal) drain(fd);
    if (!keepAlive) return {};
  }
  return {};
}

}  // namespace srv
