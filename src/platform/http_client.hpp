#pragma once
// The shell's HTTP client, made afresh for each request: libcurl for the update server,
// the shell's own plain client for its local services (loopback_http.hpp). What a request
// may reach, how long it may take and how much it may bring back are its policy's; the
// two policies the shell uses are below.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct HttpPolicy {
  // The schemes the request and every redirect may use, comma-separated ("http",
  // "https"). A transfer that libcurl cannot hold to them is refused.
  std::string protocols = "https";
  // Only http://127.0.0.1 URLs, any other refused before a request is made, and through
  // the loopback client: no proxy, no redirect followed, the path as given, whatever the
  // fields below say; of them, only the time-outs and the body limit count.
  bool loopback_only = false;
  // False: never through a proxy, whatever the environment names.
  bool use_proxy = true;
  // 0: a redirect answer is the answer.
  long max_redirects = 0;
  // The request's path is sent exactly as given, dot segments included.
  bool path_as_is = false;
  // Peer certificate and host name checked against these roots only.
  std::optional<std::filesystem::path> ca_file;
  std::optional<std::chrono::milliseconds> timeout;  // the whole request
  std::optional<std::chrono::milliseconds> connect_timeout;
  // No wait for the answer's next bytes may last longer: from the request sent (on each
  // connection, redirects included) to the answer's first byte, and between any two pieces
  // of it. Setting up a connection is the connect time-out's.
  std::optional<std::chrono::milliseconds> read_timeout;
  // A collected body longer than this stops the transfer; 0: no limit.
  std::size_t max_body_bytes = 0;
};

// The shell's own local services: http://127.0.0.1 only, no proxy, no redirects, paths as
// given, `timeout` for the connection and for the whole request.
HttpPolicy loopback_policy(std::chrono::milliseconds timeout, std::size_t max_body_bytes);

// The update server: HTTPS only (redirects too, at most 5), certificates checked against
// `ca_file`, connect time-out 10 s, no read waiting longer than `read_timeout`, no overall
// deadline. Through the proxy the environment names, if any; the answer is the server's.
HttpPolicy https_policy(const std::filesystem::path& ca_file, std::chrono::milliseconds read_timeout);

struct HttpRequest {
  std::string url;
  std::string method = "GET";        // "GET" or "POST"
  std::vector<std::string> headers;  // "Name: value"; no header of the client's own
  std::optional<std::string> body;   // a POST's
};

struct HttpAnswerHead {
  long status = 0;
  std::optional<std::string> content_length;  // the raw header value of the final answer
};

struct HttpHooks {
  // Once the final answer's headers are in. Returning false stops the transfer.
  std::function<bool(const HttpAnswerHead&)> on_head;
  // For each piece of the body as it arrives; without it the body is collected into the
  // outcome. Returning false stops the transfer.
  std::function<bool(std::string_view)> on_body;
};

struct HttpOutcome {
  bool refused = false;             // the policy refused the URL; nothing was sent
  bool connection_refused = false;  // nothing listens on the peer's port
  bool completed = false;           // the whole answer arrived
  bool answered = false;            // the final answer's headers arrived
  bool stopped_by_hook = false;
  bool body_too_large = false;  // the collected body passed the policy's limit
  long status = 0;              // the final answer's status
  std::string body;             // collected when there is no on_body hook
  // Why it did not complete: the refusal, what could not be set up, or what failed (for
  // libcurl, its text for its error code); `error_detail` holds more on it when there is
  // any (libcurl's own words, or the system's).
  std::string error;
  std::string error_detail;

  // The detail when there is one, else `error`.
  std::string reason() const { return error_detail.empty() ? error : error_detail; }
};

HttpOutcome http_request(const HttpRequest& request, const HttpPolicy& policy, const HttpHooks& hooks = {});

}  // namespace corvane
