#pragma once
// The updater's HTTP client: HTTPS only (redirects too, at most 5), certificates checked
// against the configured bundle, connect time-out 10 s, a transfer that stalls for 60 s
// fails, no overall deadline, no header of our own. Made afresh for each request.
#include "updater/settings.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

struct HttpAnswerHead {
  long status = 0;
  std::optional<std::string> content_length;  // the raw header value of the final answer
};

struct HttpGetHooks {
  // Once the final answer's headers are in. Returning false stops the transfer.
  std::function<bool(const HttpAnswerHead&)> on_head;
  // For each piece of the body as it arrives. Returning false stops the transfer.
  std::function<bool(std::string_view)> on_body;
};

struct HttpGetOutcome {
  bool completed = false;  // the whole answer arrived
  bool answered = false;   // the final answer's headers arrived
  bool stopped_by_hook = false;
  std::string error;       // the client's reason when not completed
};

HttpGetOutcome http_get(const UpdaterSettings& settings, const std::string& url, const HttpGetHooks& hooks);

}  // namespace corvane
