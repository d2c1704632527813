// What the shell reads in its local services' replies, on any body a peer on their ports
// sends: the controller's health, the workflow runs it cancels at quit and the admission
// poll. A run id, whatever it holds, becomes one path segment of a request the loopback
// client sends, and one printable line of the diagnostic; what is read re-encodes to a
// reply that reads the same.
//
// The first byte picks the reply; the rest is its body.
#include <cstddef>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "fuzz_support.hpp"
#include "main/services/local_api_replies.hpp"
#include "platform/loopback_http.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const auto body = fuzz::text_of(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0: {
      const auto health = corvane::read_reply_json(body);
      if (!health) return 0;
      const bool ready = corvane::controller_ready(*health);
      const auto runners = corvane::reported_runners(*health);
      fuzz::require(!ready || runners >= 1, "a ready controller has a runner");
      const nlohmann::json again = {{"status", ready ? "ok" : "starting"},
                                    {"service", "corvane-controller"},
                                    {"runnerCount", runners}};
      fuzz::require(corvane::controller_ready(again) == ready && corvane::reported_runners(again) == runners,
                    "the health re-encodes to a reply that reads the same");
      return 0;
    }
    case 1: {
      const auto ids = corvane::running_run_ids(body);
      if (!ids) return 0;
      nlohmann::json runs = nlohmann::json::array();
      for (const auto& id : *ids) {
        const auto path = corvane::run_cancel_path(id);
        const auto target = corvane::parse_loopback_url("http://127.0.0.1:43123" + path);
        fuzz::require(target.has_value() && target->path == path, "a cancel request goes to its path as it is");
        const std::string_view segment = std::string_view(path).substr(
            19, path.size() - 19 - 7);  // between "/api/workflow-runs/" and "/cancel"
        fuzz::require(path.starts_with("/api/workflow-runs/") && path.ends_with("/cancel") &&
                          segment.find_first_of("/?#") == std::string_view::npos && segment != "." && segment != "..",
                      "a run id is one path segment");
        for (const char c : corvane::printable(id)) {
          fuzz::require(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f,
                        "a diagnostic line holds no control character");
        }
        runs.push_back({{"id", id}, {"status", "running"}});
      }
      fuzz::require(corvane::running_run_ids(nlohmann::json{{"runs", runs}}.dump()) == ids,
                    "the runs re-encode to a reply that reads the same");
      return 0;
    }
    default:
      (void)corvane::reports_no_active_execution(body);
      return 0;
  }
}
