// One accepted HTTP/1.1 connection, served on the calling thread: requests parsed by Boost.Beast
// (bounded head and body, chunked bodies counted as they arrive), each answered with a single
// write of head and body. Waiting for a new request is one blocking receive (no poll); only a
// request that arrives in pieces, or a reply the client is slow to take, polls against a deadline.
// With `handBack` set, a connection whose next request (head and body) does not come whole at
// once goes back to the caller (the HTTP front gathers requests without a thread per connection).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace srv {

struct HttpRequest {
  int refusal = 0;          // 0: a whole request; else the status the session refuses it with
  std::string method;       // empty when the head could not be read
  std::string path;         // percent-decoded, without the query
  std::string target;       // as sent
  std::string session;      // the X-Session header
  std::string contentType;
  std::string body;
  std::string forwardedFor; // the X-Forwarded-For lines joined by commas (the front decides whether to believe it)
  std::string address;      // the client's (no port), set by the front
};

struct HttpReply {
  int status = 200;
  std::string contentType = "application/json";
  std::string body;
};

struct HttpSessionLimits {
  size_t maxBodyBytes = 256 * 1024;
  size_t maxHeadBytes = 8 * 1024;
  std::chrono::milliseconds idle{2000};      // between requests, then the connection is closed
  std::chrono::milliseconds head{5000};      // a request's head from its first byte (at most `request`)
  std::chrono::milliseconds request{10000};  // a whole request, body included, from its first byte; and a reply
  size_t maxRequests = 100;                  // per connection
  // 0: the session waits for the next request itself (up to `idle`, the socket's SO_RCVTIMEO).
  // Above 0 (the socket's SO_RCVTIMEO is then this): a next request whose head is not whole
  // this long after the last reply is handed back to the caller with what came of it, so that a
  // connection keeps its thread only while it sends requests in a row.
  std::chrono::milliseconds handBack{0};
};

// Where a connection stands between requests: what arrived of the next one, and how many it
// was served. `handedBack`: the session returned it with its head not yet whole (see above).
struct HttpConnectionState {
  std::string pending;
  size_t served = 0;
  bool handedBack = false;
  bool continueSent = false;  // the gatherer answered the pending request's "100-continue"
};

// Whether `bytes` start with a whole request (head and body, any transfer encoding), not yet
// one, or something no request can become. Fed the bytes of a connection as they grow: each byte is parsed once, so a body that comes a byte at a time
// costs no more than one that comes at once. Refused: malformed, a head over its limit or a
// body over `maxBodyBytes` (the session then refuses it). A request that asks for
// "100-continue" gets no body before its answer: see AnswerContinue.
enum class ScanResult { Incomplete, Whole, Refused };
class RequestScan {
 public:
  RequestScan(size_t maxHeadBytes, size_t maxBodyBytes);
  ~RequestScan();
  RequestScan(RequestScan&&) noexcept;
  RequestScan& operator=(RequestScan&&) noexcept;
  // `bytes`: all that arrived, what was fed before first.
  ScanResult feed(const std::string& bytes);
  bool headWhole() const;
  bool expectsContinue() const;

 private:
  struct Parser;
  std::unique_ptr<Parser> parser_;
  size_t fed_ = 0, maxHeadBytes_ = 0;
};

// Sends "100 Continue" at once (no waiting: it is the first thing written on the request) when
// `scan`'s head asks for it and `sent` is false, and sets `sent`. False: it could not be sent.
bool AnswerContinue(int fd, const RequestScan& scan, bool& sent);

// Serves `fd` (a connected, blocking TCP socket whose SO_RCVTIMEO is the idle limit) until the
// client closes, idles, breaks the protocol or used up its requests; the caller closes `fd`.
// `serve` also gets the session's own refusals (request.refusal != 0), to log and count them;
// their connection is closed after the reply. Whatever `serve` returns is sent.
// `address` (the peer's) is handed on in every request; `serve` may replace it (a proxy's
// client) before it uses the request. `from`: a connection handed back before (or one whose
// first head the caller gathered), going on where it stood.
HttpConnectionState ServeHttpConnection(int fd, const HttpSessionLimits& limits,
                                        const std::function<HttpReply(HttpRequest&)>& serve, const std::string& address = {},
                                        HttpConnectionState from = {});

}  // namespace srv
