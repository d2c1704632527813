/*
 * Performs one HTTPS GET with libcurl and passes the answer to the caller's hooks as it arrives:
 * on_head once for the final header block, on_body for the pieces of the body. Both curl callbacks
 * work on one Transfer that lives on http_get's stack, which is sound because curl_easy_perform
 * blocks until they are done. The outcome keeps apart whether an answer came, whether a hook
 * stopped it and whether the transfer completed. An HTTP error status does not by itself fail the
 * transfer.
 */
#include "updater/http_client.hpp"

#include <curl/curl.h>

#include "platform/curl_protocols.hpp"

#include <cctype>
#include <memory>
#include <mutex>

namespace corvane {
namespace {

// Global set-up must be finished before a handle is made; call_once makes concurrent first callers
// wait for it.
void ensure_curl_initialised() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
  const HttpGetHooks* hooks = nullptr;
  HttpGetOutcome outcome;
  // The header block being read; a 1xx or a followed redirect starts a new one.
  long block_status = 0;
  bool block_has_location = false;
  std::optional<std::string> block_content_length;
};

// Header names are case-insensitive, so they are lowered before comparison.
std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim_ascii(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

// Curl calls this once per header line. Returning anything but size * count makes it abort the
// transfer.
size_t on_header_line(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  const std::string_view content = trim_ascii(line);
  // A status line opens a new block, so what an earlier block left is cleared; otherwise a
  // redirect's Location or length would be taken for the final answer's.
  if (content.starts_with("HTTP/")) {
    transfer->block_status = 0;
    transfer->block_has_location = false;
    transfer->block_content_length.reset();
    const auto space = content.find(' ');
    if (space != std::string_view::npos) {
      long status = 0;
      for (size_t i = space + 1; i < content.size() && std::isdigit(static_cast<unsigned char>(content[i])); ++i)
        status = status * 10 + (content[i] - '0');
      transfer->block_status = status;
    }
    return size * count;
  }
  // The blank line ends a block. Given 100, then 302 with Location, then 200, only the 200 reaches
  // on_head; a 304 without Location counts as an answer too. `answered` keeps a later blank line
  // from calling the hook again.
  if (content.empty()) {
    const long status = transfer->block_status;
    const bool followed_redirect = status >= 300 && status < 400 && transfer->block_has_location;
    if (status >= 200 && !followed_redirect && !transfer->outcome.answered) {
      transfer->outcome.answered = true;
      if (transfer->hooks->on_head &&
          !transfer->hooks->on_head(HttpAnswerHead{status, transfer->block_content_length})) {
        // Set before the abort, so the caller can tell its own stop from a network failure; curl
        // reports both as errors.
        transfer->outcome.stopped_by_hook = true;
        return 0;
      }
    }
    return size * count;
  }
  const auto colon = content.find(':');
  if (colon != std::string_view::npos) {
    const std::string name = lower(content.substr(0, colon));
    if (name == "location") transfer->block_has_location = true;
    if (name == "content-length") transfer->block_content_length = std::string(trim_ascii(content.substr(colon + 1)));
  }
  return size * count;
}

size_t on_body_piece(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  if (transfer->hooks->on_body && !transfer->hooks->on_body(std::string_view(data, size * count))) {
    transfer->outcome.stopped_by_hook = true;
    return 0;
  }
  return size * count;
}

}  // namespace

HttpGetOutcome http_get(const UpdaterSettings& settings, const std::string& url, const HttpGetHooks& hooks) {
  ensure_curl_initialised();
  Transfer transfer;
  transfer.hooks = &hooks;

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) {
    transfer.outcome.error = "could not create the HTTP client";
    return transfer.outcome;
  }
  char error_buffer[CURL_ERROR_SIZE] = {};
  CURL* handle = curl.get();
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer);
  // Keeps libcurl from using signals for its time-outs, which is unsuitable in a program with
  // several threads.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  if (auto limited = limit_curl_protocols(handle, "https"); !limited) {
    transfer.outcome.error = limited.error();
    return transfer.outcome;
  }
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  // A sixth redirect fails the transfer.
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
  // Bounds connecting only. The transfer after it is bounded by stalls, not by its total time, so
  // a slow but steady download may finish.
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, 10'000L);
  // No byte for 60 s fails the transfer: the read time-out.
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(handle, CURLOPT_CAINFO, settings.ca_bundle_path.c_str());
  curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);  // only the configured roots count
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &on_header_line);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &on_body_piece);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);

  const CURLcode code = curl_easy_perform(handle);
  if (code == CURLE_OK) {
    transfer.outcome.completed = true;
  } else {
    // Curl does not fill the buffer for every error; it starts out empty, so an untouched one
    // falls back to the code's general text.
    transfer.outcome.error = error_buffer[0] != '\0' ? std::string(error_buffer) : curl_easy_strerror(code);
  }
  return transfer.outcome;
}

}  // namespace corvane
