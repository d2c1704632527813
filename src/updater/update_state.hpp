#pragma once
// update.json: the chosen channel and the per-channel rollback floor.
#include "platform/result.hpp"
#include "updater/update_error.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

struct UpdateState {
  std::optional<std::string> channel;
  std::map<std::string, std::uint64_t> lastSequence;

  bool operator==(const UpdateState&) const = default;
};

inline constexpr char kDefaultUpdateChannel[] = "release";

bool is_valid_update_channel(std::string_view channel);

// The app data folder (or the reason it is unknown) joined with "update.json".
Result<std::filesystem::path> update_state_path(const Result<std::filesystem::path>& app_data_folder);

// The state a text holds, or the default state when it is not a well-formed update.json.
UpdateState parse_update_state(std::string_view text);
// Two-space indentation, keys in order, no final line feed.
std::string serialize_update_state(const UpdateState& state);

// Never fails: a missing, unreadable or malformed file gives the default state.
UpdateState read_update_state(const std::filesystem::path& path);

// Replaces the file through a sibling temporary file and a rename, so a reader never
// sees a torn file.
std::expected<void, UpdateError> write_update_state(const std::filesystem::path& path, const UpdateState& state);

// Reads, changes and saves the file while holding the process-wide update.json lock, so
// concurrent changes (a channel choice during a check, two checks) never undo each other.
std::expected<void, UpdateError> modify_update_state(const std::filesystem::path& path,
                                                     const std::function<void(UpdateState&)>& change);

// The stored channel when it is valid, else "release"; fails only when the folder is unknown.
Result<std::string> current_update_channel(const Result<std::filesystem::path>& app_data_folder);

}  // namespace corvane
