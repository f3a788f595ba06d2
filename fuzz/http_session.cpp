// Bytes a client sends an HTTP connection of the server, then it stops sending. Besides "no
// crash, no hang": no body handed on is over the limit, and what comes back is a sequence of
// whole HTTP responses (interim "100 Continue" aside), one for each request handed on.
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "server/net/http_session.h"

namespace http = boost::beast::http;

namespace {
constexpr size_t kMaxBody = 512;  // small, so that inputs of a few KiB cross it

// The responses in `bytes`, read as answers to requests of `methods` in turn; false when they
// are not whole HTTP responses or there are more or fewer than asked.
bool repliesMatch(const std::string& bytes, const std::vector<std::string>& methods) {
  size_t at = 0, answered = 0;
  while (at < bytes.size()) {
    http::response_parser<http::string_body> parser;
    parser.eager(true);
    parser.body_limit(1 << 20);
    if (answered < methods.size() && methods[answered] == "HEAD") parser.skip(true);
    boost::system::error_code ec;
    at += parser.put(boost::asio::buffer(bytes.data() + at, bytes.size() - at), ec);
    if (ec || !parser.is_done()) return false;
    if (parser.get().result_int() == 100) continue;
    ++answered;
  }
  return answered == methods.size();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return 0;
  int client = ends[0], server = ends[1];
  // Inputs are small (the fuzzers keep them to a few KiB): they fit in the socket's buffer.
  size_t sent = 0;
  while (sent < size) {
    ssize_t n = ::send(client, data + sent, size - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += size_t(n);
  }
  ::shutdown(client, SHUT_WR);

  srv::HttpSessionLimits limits;
  limits.maxBodyBytes = kMaxBody;
  limits.maxHeadBytes = 1024;
  limits.request = std::chrono::milliseconds(200);
  std::vector<std::string> methods;
  srv::ServeHttpConnection(server, limits, [&](const srv::HttpRequest& req) {
    if (req.body.size() > kMaxBody) __builtin_trap();
    if (req.refusal == 0 && req.method.empty()) __builtin_trap();
    methods.push_back(req.method);
    srv::HttpReply reply;
    reply.status = req.refusal ? req.refusal : 200;
    reply.body = req.refusal ? "{\"ok\":false}" : "{\"ok\":true}";
    return reply;
  });
  ::close(server);

  std::string replies;
  char buf[16 * 1024];
  for (ssize_t n; (n = ::recv(client, buf, sizeof buf, 0)) > 0;) replies.append(buf, size_t(n));
  ::close(client);
  if (!repliesMatch(replies, methods)) __builtin_trap();
  return 0;
}
