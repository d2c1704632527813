#pragma once
// What the shell reads in its local services' replies (the controller's health, the UI
// server's workflow runs and admission), and the request paths it makes from them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/result.hpp"

namespace corvane {

// A reply body as JSON, or the parser's error text.
Result<nlohmann::json> read_reply_json(std::string_view body);

// The controller health's runnerCount when it is a JSON integer of at least zero, else 0.
std::uint64_t reported_runners(const nlohmann::json& health);
// "ok", "corvane-controller" and at least one runner.
bool controller_ready(const nlohmann::json& health);

// The ids of the runs a workflow-runs reply reports "running", in its order; nothing when
// the body is no object with a `runs` list.
std::optional<std::vector<std::string>> running_run_ids(std::string_view body);
// "/api/workflow-runs/{id}/cancel", the id one path segment whatever it holds.
std::string run_cancel_path(std::string_view run_id);

// The admission reply reports an activeExecutionCount of 0.
bool reports_no_active_execution(std::string_view body);

// A peer's text for a one-line diagnostic: control characters as \xNN.
std::string printable(std::string_view text);

}  // namespace corvane
