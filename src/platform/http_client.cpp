/*
 * Performs one HTTP request under the limits of a policy. A loopback-only policy is handed to
 * `loopback_http_request`; any other configures a libcurl handle for this one call. While
 * `curl_easy_perform` blocks, the callbacks share one `Transfer`: header lines decide when the
 * final answer's head is complete, body pieces go to the hook or into the outcome, and the
 * progress callback ends a wait that lasts too long. The result code and the flags set by the
 * callbacks then make up the outcome.
 */
#include "platform/http_client.hpp"

#include <curl/curl.h>

#include <cctype>
#include <memory>
#include <mutex>

#include "platform/curl_protocols.hpp"
#include "platform/http_text.hpp"
#include "platform/loopback_http.hpp"

namespace corvane {

HttpPolicy loopback_policy(std::chrono::milliseconds timeout, std::size_t max_body_bytes) {
  HttpPolicy policy;
  policy.protocols = "http";
  policy.loopback_only = true;
  policy.use_proxy = false;
  policy.max_redirects = 0;
  policy.path_as_is = true;
  policy.timeout = timeout;
  policy.connect_timeout = timeout;
  policy.max_body_bytes = max_body_bytes;
  return policy;
}

HttpPolicy https_policy(const std::filesystem::path& ca_file, std::chrono::milliseconds read_timeout) {
  HttpPolicy policy;
  policy.protocols = "https";
  policy.max_redirects = 5;
  policy.ca_file = ca_file;
  policy.connect_timeout = std::chrono::seconds(10);
  policy.read_timeout = read_timeout;
  return policy;
}

namespace {

void ensure_curl_initialised() {
  static std::once_flag once;
  // Global set-up has to be finished before the first handle is made; call_once also holds back
  // other threads until it is.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

using Clock = std::chrono::steady_clock;

// Lives on the stack of `http_request` and reaches the callbacks as their user pointer. It borrows
// the hooks and the policy, which must stay in place until the transfer ends.
struct Transfer {
  const HttpHooks* hooks = nullptr;
  const HttpPolicy* policy = nullptr;
  HttpOutcome outcome;
  // The header block being read; a 1xx or a followed redirect starts a new one.
  long block_status = 0;
  bool block_has_location = false;
  std::optional<std::string> block_content_length;
  // When the current wait for the server's bytes began; none until the first connection
  // is ready (the connect time-out covers that), then restarted by every byte and request.
  std::optional<Clock::time_point> waiting_since;
  bool read_timed_out = false;
};

void something_arrived(Transfer& transfer) {
  // Does nothing until `on_request_ready` has started the clock, so connecting does not count as
  // waiting for the server.
  if (transfer.waiting_since) transfer.waiting_since = Clock::now();
}

// A connection is ready and the request about to go: the wait for the answer begins.
int on_request_ready(void* user, char* /*primary_ip*/, char* /*local_ip*/, int /*primary_port*/, int /*local_port*/) {
  static_cast<Transfer*>(user)->waiting_since = Clock::now();
  return CURL_PREREQFUNC_OK;
}

// libcurl calls this at least about once a second, bytes or not; a wait past the read
// time-out ends the transfer.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(user);
  // `read_timeout` holds a value here, because this callback is registered only when the policy
  // sets one. With 30 s and the last byte at second 10, the first call after second 40 ends the
  // transfer.
  if (!transfer->waiting_since || Clock::now() - *transfer->waiting_since <= *transfer->policy->read_timeout) return 0;
  transfer->read_timed_out = true;
  return 1;
}

std::string duration_text(std::chrono::milliseconds duration) {
  // 30000 ms reads "30 s", while 1500 ms stays "1500 ms".
  if (duration.count() % 1000 == 0) return std::to_string(duration.count() / 1000) + " s";
  return std::to_string(duration.count()) + " ms";
}

size_t on_header_line(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  something_arrived(*transfer);
  const std::string_view line(data, size * count);
  const std::string_view content = trim_header_space(line);
  // A status line opens a new block, so what the previous block said is dropped; otherwise a
  // redirect's Location would count against the answer that follows it.
  if (content.starts_with("HTTP/")) {
    transfer->block_status = 0;
    transfer->block_has_location = false;
    transfer->block_content_length.reset();
    const auto space = content.find(' ');
    if (space != std::string_view::npos) {
      long status = 0;
      // Reads digits up to the first other character: "HTTP/1.1 204 No Content" gives 204, and a
      // status line without a reason phrase works too.
      for (size_t i = space + 1; i < content.size() && std::isdigit(static_cast<unsigned char>(content[i])); ++i)
        status = status * 10 + (content[i] - '0');
      transfer->block_status = status;
    }
    return size * count;
  }
  // The blank line ends a block, and only now are both its status and its Location known.
  if (content.empty()) {
    const long status = transfer->block_status;
    const bool followed_redirect = transfer->policy->max_redirects > 0 && status >= 300 && status < 400 &&
                                   transfer->block_has_location;
    // Picks the final answer. With redirects allowed, a 302 with a Location is passed over and the
    // 200 after it counts; a 302 without one, or with redirects off, is itself the answer. A 100
    // is below 200 and is skipped. `answered` keeps the head hook to one call per transfer.
    if (status >= 200 && !followed_redirect && !transfer->outcome.answered) {
      transfer->outcome.answered = true;
      if (transfer->hooks->on_head &&
          !transfer->hooks->on_head(HttpAnswerHead{status, transfer->block_content_length})) {
        transfer->outcome.stopped_by_hook = true;
        // Any count other than the one passed in makes libcurl end the transfer; `stopped_by_hook`
        // tells this apart from a real failure.
        return 0;
      }
    }
    return size * count;
  }
  const auto colon = content.find(':');
  if (colon != std::string_view::npos) {
    // Header names are case-insensitive, so they are compared in lower case.
    const std::string name = ascii_lower(content.substr(0, colon));
    if (name == "location") transfer->block_has_location = true;
    if (name == "content-length")
      transfer->block_content_length = std::string(trim_header_space(content.substr(colon + 1)));
  }
  return size * count;
}

size_t on_body_piece(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  something_arrived(*transfer);
  const std::string_view piece(data, size * count);
  if (transfer->hooks->on_body) {
    // With a body hook, nothing is collected in the outcome and `max_body_bytes` is not applied;
    // limiting the size is then up to the hook.
    if (!transfer->hooks->on_body(piece)) {
      transfer->outcome.stopped_by_hook = true;
      return 0;
    }
    return piece.size();
  }
  const std::size_t limit = transfer->policy->max_body_bytes;
  // A limit of 0 means none. The test comes before the append: with a limit of 100 and 90 bytes
  // held, a piece of 20 stops the transfer and the 90 stay.
  if (limit != 0 && transfer->outcome.body.size() + piece.size() > limit) {
    transfer->outcome.body_too_large = true;
    return 0;  // ends the transfer with a write error
  }
  transfer->outcome.body.append(piece);
  return piece.size();
}

// The read time-out through libcurl's callbacks: libcurl itself has only an average-speed
// limit, which a byte now and then outlasts and a single long pause may not.
Status watch_reads(CURL* handle, Transfer& transfer) {
  // All five options are set before the loop starts, and the first failure is the one reported.
  // CURLOPT_NOPROGRESS must be 0, since libcurl does not call the progress function by default.
  for (const CURLcode set :
       {curl_easy_setopt(handle, CURLOPT_PREREQFUNCTION, &on_request_ready),
        curl_easy_setopt(handle, CURLOPT_PREREQDATA, &transfer),
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &on_progress),
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer), curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L)}) {
    if (set != CURLE_OK) return fail("could not set up the read time-out", curl_easy_strerror(set));
  }
  return {};
}

}  // namespace

HttpOutcome http_request(const HttpRequest& request, const HttpPolicy& policy, const HttpHooks& hooks) {
  if (policy.loopback_only) return loopback_http_request(request, policy, hooks);
  Transfer transfer;
  transfer.hooks = &hooks;
  transfer.policy = &policy;
  ensure_curl_initialised();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) {
    transfer.outcome.error = "could not create the HTTP client";
    return transfer.outcome;
  }
  CURL* handle = curl.get();
  curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
  if (auto limited = limit_curl_protocols(handle, policy.protocols); !limited) {
    transfer.outcome.error = limited.error();
    return transfer.outcome;
  }
  // Zeroed so that the detail is an empty text when libcurl writes nothing into it.
  char error_buffer[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer);
  // Keeps libcurl from using signals for its time-outs, which does not suit a program with several
  // threads.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  // The "*" matches every host, so proxies named in the environment are bypassed too.
  if (!policy.use_proxy) curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, policy.max_redirects > 0 ? 1L : 0L);
  if (policy.max_redirects > 0) curl_easy_setopt(handle, CURLOPT_MAXREDIRS, policy.max_redirects);
  // Without this, libcurl would resolve "/../" and "/./" in the path before sending it.
  if (policy.path_as_is) curl_easy_setopt(handle, CURLOPT_PATH_AS_IS, 1L);
  if (policy.timeout) curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(policy.timeout->count()));
  if (policy.connect_timeout)
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(policy.connect_timeout->count()));
  if (policy.read_timeout) {
    // A request whose read time-out cannot be set up is not sent at all.
    if (auto watched = watch_reads(handle, transfer); !watched) {
      transfer.outcome.error = watched.error();
      return transfer.outcome;
    }
  }
  if (policy.use_proxy) {
    // A proxy's tunnel answer ("200 Connection established" and its headers) must never
    // pass for the server's: every status rule is the server's.
    if (const CURLcode set = curl_easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L); set != CURLE_OK) {
      transfer.outcome.error = "could not keep the proxy's answer apart: " + std::string(curl_easy_strerror(set));
      return transfer.outcome;
    }
  }
  if (policy.ca_file) {
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 requires the certificate to match the host name, besides the chain check above.
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_CAINFO, policy.ca_file->c_str());
    curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);  // only the given roots count
  }

  curl_slist* raw_headers = nullptr;
  for (const auto& header : request.headers) raw_headers = curl_slist_append(raw_headers, header.c_str());
  // libcurl keeps only a pointer to this list, so it has to live until the transfer is over.
  std::unique_ptr<curl_slist, CurlListDeleter> headers(raw_headers);
  if (headers) curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  if (request.method == "POST") {
    // libcurl reads the body during the transfer: `request` outlives curl_easy_perform.
    static const std::string kNoBody;
    // A POST without a body still gets an empty payload; with no data set, libcurl would ask its
    // read callback for some.
    const std::string& payload = request.body ? *request.body : kNoBody;
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, payload.c_str());
    // The explicit size lets a body with NUL bytes go out whole instead of ending at the first
    // one.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(payload.size()));
  } else {
    // Every method other than "POST" is sent as a GET.
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  }
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &on_header_line);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &on_body_piece);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);

  const CURLcode code = curl_easy_perform(handle);
  // Fetched whatever the result, so a transfer stopped by a hook or by the size limit still
  // carries the server's status.
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &transfer.outcome.status);
  if (code == CURLE_OK) {
    transfer.outcome.completed = true;
  } else if (transfer.read_timed_out) {
    // The aborted transfer comes back as a callback abort; the time-out text replaces that
    // message, so the caller sees the real cause.
    transfer.outcome.error = curl_easy_strerror(CURLE_OPERATION_TIMEDOUT);
    transfer.outcome.error_detail = "nothing arrived from the server for " + duration_text(*policy.read_timeout);
  } else {
    transfer.outcome.error = curl_easy_strerror(code);
    transfer.outcome.error_detail = error_buffer;
  }
  return transfer.outcome;
}

}  // namespace corvane
