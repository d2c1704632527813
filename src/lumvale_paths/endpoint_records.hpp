#pragma once
// Endpoint records: "{name}-endpoint.json" in the family folder, telling sibling products
// where a running product is reached. Only the process whose pid a record holds removes it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/result.hpp"

namespace corvane {

std::filesystem::path endpoint_record_path(const std::filesystem::path& family_folder, std::string_view name);

// The record's bytes: the value's object (an empty one when the value is not an object)
// with `pid` and `startedAt` set, compact, keys in ascending byte order.
std::string endpoint_record_text(const nlohmann::json& value, long pid, const std::string& started_at);

// The record's `pid` when the text is a JSON object (without a byte-order mark) whose `pid`
// is a non-negative JSON integer; nothing otherwise.
std::optional<std::uint64_t> endpoint_record_pid(std::string_view text);

// The record's `baseUrl` when the text is a JSON object whose `baseUrl` is a text.
std::optional<std::string> endpoint_record_base_url(std::string_view text);

// Writes the name's record through the atomic write. Failures are reported on standard
// error as "[{name}] could not publish endpoint in {family folder}: {OS error}" and
// returned as that text without the tag, for a caller whose record the family cannot do
// without. Without a family folder nothing happens, and that is no failure.
Status publish_endpoint_record(std::string_view name, const nlohmann::json& value);

// Deletes the name's record when its `pid` is a non-negative JSON integer equal to this
// process's id; leaves everything else (unreadable, malformed, foreign) alone, silently.
void remove_endpoint_record(std::string_view name);

// corvane-endpoint.json: the local API base and token, the data folder, the controller's
// URL and the Brevanth token. Fails as publish_endpoint_record does.
Status publish_corvane_endpoint(std::string_view api_base, std::string_view api_token,
                                const std::filesystem::path& data_folder, std::string_view controller_url,
                                std::string_view brevanth_token);

}  // namespace corvane
