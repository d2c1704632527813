#pragma once
// The shell's HTTP/1.1 client for its own services on 127.0.0.1: one plain TCP connection
// per request, closed after the reply. A shell that only ever speaks to loopback so never
// loads libcurl, nor the TLS, LDAP and SSH libraries libcurl brings with it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/http_client.hpp"
#include "platform/result.hpp"

namespace corvane {

struct LoopbackTarget {
  std::uint16_t port = 80;
  std::string path;  // with its query; "/" at least; sent exactly as given
};

// The port and path of an http://127.0.0.1[:port][/path] URL; for any other URL, why it is
// refused. A path holding a space, a control character or a byte above 0x7e is refused
// too: it would end or change the request line.
Result<LoopbackTarget> parse_loopback_url(std::string_view url);

// The request's bytes: the request line, Host, the caller's headers, Content-Length when
// there is a body, Connection: close. A header "Name:" with nothing after the colon is
// left out, as libcurl leaves it out. Fails when a header holds a line break.
Result<std::string> loopback_request_text(const HttpRequest& request, const LoopbackTarget& target);

// Reads an HTTP/1.x reply as it arrives, into `outcome`. Interim 1xx answers are skipped;
// a redirect is an answer like any other. The body ends with its chunked coding, with
// its Content-Length, or with the connection.
class HttpReplyReader {
 public:
  // The head may not grow past this; no local service sends a head of even 4 KiB.
  static constexpr std::size_t kMaxHeadBytes = 64 * 1024;

  HttpReplyReader(HttpHooks hooks, std::size_t max_body_bytes, HttpOutcome& outcome)
      : hooks_(std::move(hooks)), max_body_bytes_(max_body_bytes), outcome_(outcome) {}

  // Takes the next bytes of the connection. False once nothing more is wanted: the reply
  // is complete, or it failed, or a hook stopped it (the outcome says which).
  bool take(std::string_view bytes);
  // The peer closed the connection.
  void take_end();

 private:
  enum class Stage { Head, FixedBody, ChunkSize, ChunkData, ChunkDataEnd, Trailers, BodyToEnd, Finished };

  // Each returns false when it cannot go on with what the buffer holds.
  bool read_head_line();
  bool end_head_block();
  bool read_body();
  bool deliver(std::string_view piece);
  // The reply arrived whole; nothing more is wanted.
  bool complete();
  bool finish_with(std::string error, std::string detail = {});
  bool malformed(std::string detail);
  // One line ending in LF (CRLF or LF alone) off the front of the buffer, without its
  // end; nothing while the buffer holds no whole line.
  std::optional<std::string> take_line();
  // The bytes of the buffer's first line so far, without its line feed.
  std::size_t raw_line_length() const;

  HttpHooks hooks_;
  std::size_t max_body_bytes_;
  HttpOutcome& outcome_;
  Stage stage_ = Stage::Head;
  std::string buffer_;
  std::size_t head_bytes_ = 0;  // of every head block so far, interim ones included
  bool status_seen_ = false;    // the current head block's status line has been read
  long status_ = 0;
  bool chunked_ = false;
  std::optional<std::uint64_t> content_length_;
  std::optional<std::string> content_length_text_;
  std::uint64_t remaining_ = 0;  // of the fixed body or of the current chunk
  std::uint64_t body_bytes_ = 0;
};

// One request under a loopback-only policy: `timeout` bounds the whole exchange,
// `connect_timeout` the connection, `max_body_bytes` the collected body. Never through a
// proxy; a redirect is the answer; the path is sent as given.
HttpOutcome loopback_http_request(const HttpRequest& request, const HttpPolicy& policy, const HttpHooks& hooks);

}  // namespace corvane
