#include "platform/loopback_http.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "platform/descriptor.hpp"

using namespace corvane;
using namespace std::chrono_literals;

TEST(LoopbackUrl, OnlyPlainLoopbackUrlsWithASafePathAreReached) {
  struct Accepted {
    const char* url;
    std::uint16_t port;
    const char* path;
  };
  // A missing port means 80 and a missing path means "/", also in front of a bare query. The
  // fragment is dropped, while "/../" and "%20" stay as written: the path is not normalised or
  // decoded.
  const Accepted accepted[] = {
      {"http://127.0.0.1:8080/health", 8080, "/health"},
      {"http://127.0.0.1", 80, "/"},
      {"http://127.0.0.1:1?x=1", 1, "/?x=1"},
      {"http://127.0.0.1:5/a/../b%20c#part", 5, "/a/../b%20c"},
  };
  for (const auto& c : accepted) {
    SCOPED_TRACE(c.url);
    const auto target = parse_loopback_url(c.url);
    ASSERT_TRUE(target) << target.error();
    EXPECT_EQ(target->port, c.port);
    EXPECT_EQ(target->path, c.path);
  }
  struct Refused {
    std::string url;
    const char* why;
  };
  const Refused refused[] = {
      {"http://localhost:1/", "only http://127.0.0.1 is reached"},
      {"https://127.0.0.1:1/", "only http://127.0.0.1 is reached"},
      {"HTTP://127.0.0.1:1/", "only http://127.0.0.1 is reached"},
      {"http://127.0.0.10:1/", "only http://127.0.0.1 is reached"},
      {"http://127.0.0.1.example.net/", "only http://127.0.0.1 is reached"},
      {"http://user@127.0.0.1:1/", "only http://127.0.0.1 is reached"},
      {"http://127.0.0.1:/x", "not a valid URL"},
      {"http://127.0.0.1:0/", "not a valid URL"},
      {"http://127.0.0.1:65536/", "not a valid URL"},
      {"http://127.0.0.1:80x/", "not a valid URL"},
      {"http://127.0.0.1:1/a b", "not a valid URL"},
      {"http://127.0.0.1:1/a\r\nX-Injected: 1", "not a valid URL"},
      {std::string("http://127.0.0.1:1/\x7f", 20), "not a valid URL"},
      {"http://127.0.0.1:1/caf\xc3\xa9", "not a valid URL"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.url);
    const auto target = parse_loopback_url(c.url);
    ASSERT_FALSE(target);
    EXPECT_EQ(target.error(), c.why);
  }
}

TEST(LoopbackRequest, TheRequestCarriesHostLengthAndCloseAndNoHeaderThatCouldSplitIt) {
  const LoopbackTarget target{4321, "/api/x?y=1"};
  HttpRequest post;
  post.method = "POST";
  // "Expect:" has no value and leaves no line in the request. libcurl reads such an entry as an
  // order to drop the header, so the same list suits both clients.
  post.headers = {"Accept: application/json", "Expect:", "x-corvane-token: abc"};
  post.body = R"({"a":1})";
  EXPECT_EQ(loopback_request_text(post, target).value(),
            "POST /api/x?y=1 HTTP/1.1\r\nHost: 127.0.0.1:4321\r\nAccept: application/json\r\n"
            "x-corvane-token: abc\r\nContent-Length: 7\r\nConnection: close\r\n\r\n{\"a\":1}");
  // A POST without a body still states a length of 0, so the server does not have to guess whether
  // one follows.
  HttpRequest empty_post;
  empty_post.method = "POST";
  EXPECT_EQ(loopback_request_text(empty_post, target).value(),
            "POST /api/x?y=1 HTTP/1.1\r\nHost: 127.0.0.1:4321\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");

  // A line break inside a header would begin a second header of the caller's making. Entries
  // without a name or a colon are refused as well, and the whole request fails, not just that
  // header.
  for (const std::string header : {"x-corvane-token: a\r\nX-Injected: 1", "Name: a\nb", "no colon", ": value"}) {
    SCOPED_TRACE(header);
    HttpRequest request;
    request.headers = {header};
    EXPECT_FALSE(loopback_request_text(request, target));
  }
  HttpRequest other;
  other.method = "DELETE";
  EXPECT_FALSE(loopback_request_text(other, target));
}

namespace {

// What a case must leave in the outcome. The status stays 0 when the head never became valid, but
// is kept when the failure comes later, and the body holds whatever was accepted up to that point.
struct Expected {
  bool completed;
  long status;
  std::string body;
  std::string error = {};
  std::string detail = {};
};

// Feeds `reply` to a reader in pieces of `piece` bytes (0: whole), then the end of the
// connection unless the reader finished first.
HttpOutcome read_reply(std::string_view reply, std::size_t piece, std::size_t max_body = 0,
                       const HttpHooks& hooks = {}) {
  HttpOutcome outcome;
  HttpReplyReader reader(hooks, max_body, outcome);
  bool wants_more = true;
  // Stops as soon as the reader says it needs no more, whether the reply is complete, broken or
  // stopped by a hook.
  for (std::size_t at = 0; wants_more && at < reply.size();) {
    const std::size_t size = piece == 0 ? reply.size() : std::min(piece, reply.size() - at);
    wants_more = reader.take(reply.substr(at, size));
    at += size;
  }
  // Only a reader that still wants bytes learns of the closed connection. It then decides whether
  // this completes the body, as it does without any length, or cuts it short.
  if (wants_more) reader.take_end();
  return outcome;
}

}  // namespace

// The cases above the blank line must complete and those below must fail. Each failure names a
// general error, and most add a detail that says which rule was broken.
TEST(HttpReplyReader, ReadsEveryBodyFramingAndNamesWhatIsWrongWithABrokenReply) {
  struct Case {
    const char* name;
    std::string reply;
    Expected expected;
    // 0 means no limit.
    std::size_t max_body = 0;
  };
  const std::string not_http = "the reply is not valid HTTP";
  const std::string closed = "the connection closed before the reply ended";
  // Bytes after the stated length are ignored, as "TRAILING" is. The chunk size 10000000000000000
  // is 2 to the power of 64, the first value that no longer fits. With a size of 3 and the data
  // "hello", "hel" is already delivered when the missing line end is noticed. A Content-Length of
  // 5 against a limit of 4 fails on the number alone, so no part of that body is kept.
  const Case cases[] = {
      {"Content-Length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloTRAILING", {true, 200, "hello"}},
      {"chunked, with an extension and a trailer",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n5;x=y\r\nhello\r\n6\r\n world\r\n0\r\nX-T: 1\r\n\r\n",
       {true, 200, "hello world"}},
      {"chunked wins over Content-Length",
       "HTTP/1.1 200 OK\r\nContent-Length: 99\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n",
       {true, 200, "ok"}},
      {"an interim answer first",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\nok",
       {true, 201, "ok"}},
      {"no body for 204", "HTTP/1.1 204 No Content\r\nContent-Length: 4\r\n\r\n", {true, 204, ""}},
      {"bare line feeds", "HTTP/1.0 200 OK\nContent-Length: 2\n\nok", {true, 200, "ok"}},
      {"a body that ends with the connection", "HTTP/1.1 200 OK\r\n\r\nuntil close", {true, 200, "until close"}},
      {"a redirect is the answer", "HTTP/1.1 302 Found\r\nLocation: /x\r\nContent-Length: 0\r\n\r\n", {true, 302, ""}},
      {"a 503 is read like any answer", "HTTP/1.1 503 Busy\r\nContent-Length: 4\r\n\r\nbusy", {true, 503, "busy"}},
      {"a body at the limit", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nfour", {true, 200, "four"}, 4},

      {"not HTTP", "SSH-2.0-OpenSSH_9.2\r\n", {false, 0, "", not_http, "its status line is not HTTP/1.x"}},
      {"a status of two digits", "HTTP/1.1 20 OK\r\n\r\n", {false, 0, "", not_http, "its status line is not HTTP/1.x"}},
      {"a header without a colon",
       "HTTP/1.1 200 OK\r\nbroken\r\n\r\n",
       {false, 0, "", not_http, "a line of its head is no header"}},
      {"two Content-Lengths",
       "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nok",
       {false, 0, "", not_http, "its Content-Length is not one number"}},
      {"a signed Content-Length",
       "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n",
       {false, 0, "", not_http, "its Content-Length is not one number"}},
      {"a compressed body",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n",
       {false, 0, "", not_http, "it uses a transfer coding other than chunked"}},
      {"a chunk size that is no number",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
       {false, 200, "", not_http, "a chunk size is not a hexadecimal number"}},
      {"a chunk size past 64 bits",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10000000000000000\r\n",
       {false, 200, "", not_http, "a chunk size is not a hexadecimal number"}},
      {"a chunk size line past 1 KiB",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;" + std::string(2000, 'x') + "\r\nhello\r\n0\r\n\r\n",
       {false, 200, "", not_http, "a chunk size line is longer than 1 KiB"}},
      {"a chunk longer than its size",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nhello\r\n0\r\n\r\n",
       {false, 200, "hel", not_http, "a chunk does not end where its size says"}},
      {"a head past 64 KiB",
       "HTTP/1.1 200 OK\r\nX-Pad: " + std::string(70 * 1024, 'p') + "\r\n\r\n",
       {false, 0, "", not_http, "its head is larger than 64 KiB"}},
      {"a body over the limit",
       "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello",
       {false, 200, "", "the reply's body is larger than 4 bytes"},
       4},
      {"nothing at all", "", {false, 0, "", "the server closed the connection without a reply"}},
      {"closed in the head", "HTTP/1.1 200 OK\r\nContent-Le", {false, 0, "", closed, "in the middle of its head"}},
      {"closed in a fixed body",
       "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc",
       {false, 200, "abc", closed, "3 of 10 bytes of its body arrived"}},
      {"closed in a chunked body",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab",
       {false, 200, "ab", closed, "in the middle of its chunked body"}},
  };
  for (const auto& c : cases) {
    // Whole, and a byte at a time: where the pieces of a reply break must not matter.
    for (const std::size_t piece : {std::size_t{0}, std::size_t{1}}) {
      SCOPED_TRACE(std::string(c.name) + (piece ? ", a byte at a time" : ", whole"));
      const HttpOutcome outcome = read_reply(c.reply, piece, c.max_body);
      EXPECT_EQ(outcome.completed, c.expected.completed);
      EXPECT_EQ(outcome.status, c.expected.status);
      EXPECT_EQ(outcome.body, c.expected.body);
      EXPECT_EQ(outcome.error, c.expected.error);
      EXPECT_EQ(outcome.error_detail, c.expected.detail);
    }
  }
}

TEST(HttpReplyReader, HooksSeeTheHeadAndTheBodyAndCanStopEither) {
  const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\nhello world";
  HttpAnswerHead head;
  std::string streamed;
  HttpHooks streaming;
  streaming.on_head = [&](const HttpAnswerHead& seen) {
    head = seen;
    return true;
  };
  // With this hook set, body pieces go to it and are not stored in the outcome, so large replies
  // need not be held in memory.
  streaming.on_body = [&](std::string_view piece) {
    streamed += piece;
    return true;
  };
  // Pieces of 4 bytes split both the head and the body, yet the head must arrive whole and the
  // body pieces in order.
  const HttpOutcome streamed_outcome = read_reply(reply, 4, 0, streaming);
  EXPECT_TRUE(streamed_outcome.completed);
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.content_length, "11");
  EXPECT_EQ(streamed, "hello world");
  EXPECT_EQ(streamed_outcome.body, "") << "a streamed body is not collected too";

  HttpHooks stop_at_head;
  stop_at_head.on_head = [](const HttpAnswerHead&) { return false; };
  // A stop by a hook is neither success nor a transport failure: the server has answered, but the
  // reply does not count as completed.
  const HttpOutcome at_head = read_reply(reply, 0, 0, stop_at_head);
  EXPECT_TRUE(at_head.answered);
  EXPECT_TRUE(at_head.stopped_by_hook);
  EXPECT_FALSE(at_head.completed);

  HttpHooks stop_in_body;
  stop_in_body.on_body = [](std::string_view) { return false; };
  // Without a head hook the reader goes straight on to the body, where the first piece ends it.
  const HttpOutcome in_body = read_reply(reply, 0, 0, stop_in_body);
  EXPECT_TRUE(in_body.stopped_by_hook);
  EXPECT_FALSE(in_body.completed);
}

namespace {

// Accepts one connection on loopback, keeps what the client sent until the client has
// finished its request, answers `reply` and closes; with `answer` false it answers nothing
// and keeps the connection open until destroyed.
class OneShotServer {
 public:
  // Binds to port 0, so the system picks a free port, and reads it back with getsockname. The
  // thread starts last, once the socket listens, so a client may connect as soon as the
  // constructor returns. If listening fails, the exception leaves before there is a thread to
  // join.
  explicit OneShotServer(std::string reply, bool answer = true) : reply_(std::move(reply)), answer_(answer) {
    listener_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_.get(), 1) != 0 ||
        ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("could not listen on loopback");
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~OneShotServer() {
    // Two things can hold the thread: a silent server waits for this promise, and a server nobody
    // connected to sits in accept, which the shutdown wakes. Both have to be released before the
    // join, or it would never return.
    release_.set_value();
    ::shutdown(listener_.get(), SHUT_RDWR);
    thread_.join();
  }
  std::string port() const { return std::to_string(port_); }
  std::string url(std::string_view path) const { return "http://127.0.0.1:" + port() + std::string(path); }
  // What the client sent, once it has sent the whole request.
  std::string request() { return request_.get_future().get(); }

 private:
  void serve() {
    Descriptor client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    // Reached when accept ends without a client, as in the shutdown by the destructor.
    if (!client) return;
    std::string request;
    char buffer[4096];
    // Reads until the request is complete, not until the client closes: the client keeps its side
    // open while it waits for the reply.
    for (;;) {
      const auto head_end = request.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        const auto at = request.find("Content-Length: ");
        // "Content-Length: " is 16 characters long, so the number starts there. A request without
        // it, such as a GET, counts as having no body.
        const std::size_t body = at == std::string::npos ? 0 : std::stoul(request.substr(at + 16));
        // The 4 is the blank line that ends the head. A body of 2 bytes therefore needs head_end +
        // 6 bytes in all.
        if (request.size() >= head_end + 4 + body) break;
      }
      const ssize_t got = ::read(client.get(), buffer, sizeof buffer);
      if (got <= 0) break;
      request.append(buffer, static_cast<std::size_t>(got));
    }
    // Handed over before the reply, so request() also works with a server that never answers.
    request_.set_value(request);
    // MSG_NOSIGNAL turns a client that has already gone into a failed send; otherwise SIGPIPE
    // would end the test process. The connection closes when serve() returns, which also marks the
    // end of a reply without a length.
    if (answer_) (void)::send(client.get(), reply_.data(), reply_.size(), MSG_NOSIGNAL);
    else release_.get_future().wait();
  }

  std::string reply_;
  bool answer_;
  Descriptor listener_;
  std::uint16_t port_ = 0;
  // A promise gives out its future only once, so request() can be called once per server.
  std::promise<std::string> request_;
  std::promise<void> release_;
  std::thread thread_;
};

// One limit serves for the connection and for the whole request, so a test sets a single number.
HttpPolicy policy_of(std::chrono::milliseconds timeout) {
  HttpPolicy policy;
  policy.loopback_only = true;
  policy.timeout = timeout;
  policy.connect_timeout = timeout;
  return policy;
}

}  // namespace

TEST(LoopbackHttp, SendsTheRequestAndReadsTheReplyOverARealConnection) {
  // The reply states no length, so its body is complete only when the server closes the
  // connection.
  OneShotServer server("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n{\"status\":\"ok\"}");
  HttpRequest request;
  // The escaped slash must reach the server as "%2F"; decoded, it would split the run's id into
  // two path segments.
  request.url = server.url("/api/workflow-runs/a%2Fb/cancel");
  request.method = "POST";
  request.headers = {"Content-Type: application/json", "Expect:"};
  request.body = "{}";
  const HttpOutcome outcome = loopback_http_request(request, policy_of(5s), {});
  EXPECT_TRUE(outcome.completed) << outcome.error << " " << outcome.error_detail;
  EXPECT_EQ(outcome.status, 200);
  EXPECT_EQ(outcome.body, "{\"status\":\"ok\"}");
  EXPECT_EQ(server.request(),
            "POST /api/workflow-runs/a%2Fb/cancel HTTP/1.1\r\nHost: 127.0.0.1:" + server.port() +
                "\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
}

// Each block causes one failure: no listener, no answer, a close without a byte, and a URL that is
// not allowed. Callers can tell them apart by the error text and the refused flag.
TEST(LoopbackHttp, TransportFailuresAreNamedAndARefusedUrlSendsNothing) {
  {
    // Port 1 on loopback has no listener here.
    HttpRequest request;
    request.url = "http://127.0.0.1:1/health";
    const HttpOutcome outcome = loopback_http_request(request, policy_of(2s), {});
    EXPECT_FALSE(outcome.completed);
    // The URL was acceptable and the connection was tried, so this is a failure and not a refusal.
    EXPECT_FALSE(outcome.refused);
    EXPECT_EQ(outcome.error, "could not connect to 127.0.0.1 port 1");
    EXPECT_EQ(outcome.error_detail, "Connection refused");
  }
  {
    OneShotServer silent("", /*answer=*/false);
    HttpRequest request;
    request.url = silent.url("/health");
    const HttpOutcome outcome = loopback_http_request(request, policy_of(200ms), {});
    EXPECT_FALSE(outcome.completed);
    EXPECT_EQ(outcome.error, "the request timed out");
    EXPECT_EQ(outcome.error_detail, "no complete reply within 200 ms");
    // "GET /health HTTP" is exactly 16 characters long.
    EXPECT_EQ(silent.request().substr(0, 16), "GET /health HTTP") << "the request went out before the wait";
  }
  {
    OneShotServer closing("");
    // Sends zero bytes and closes, which must not be mistaken for a timeout or an empty reply.
    HttpRequest request;
    request.url = closing.url("/");
    const HttpOutcome outcome = loopback_http_request(request, policy_of(5s), {});
    EXPECT_EQ(outcome.error, "the server closed the connection without a reply");
  }
  // Both URLs name port 1, where an attempted connection fails with a connect error as in the
  // first block. The refusal text shows that the URL was judged before any connection.
  for (const std::string url : {"http://localhost:1/", "http://127.0.0.1:1/a b"}) {
    SCOPED_TRACE(url);
    HttpRequest request;
    request.url = url;
    const HttpOutcome outcome = loopback_http_request(request, policy_of(1s), {});
    EXPECT_TRUE(outcome.refused);
    EXPECT_TRUE(outcome.error.starts_with("refused a request to " + url + ": ")) << outcome.error;
  }
}
