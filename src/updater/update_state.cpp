/*
 * Keeps the chosen channel and the per-channel floors in update.json. Reading goes through
 * parse_update_state, which takes a text whole or not at all; writing goes through
 * serialize_update_state and an atomic replacement. A change to part of the state belongs in
 * modify_update_state, which holds one lock over its read and its write; a separate read and write
 * could lose another thread's change.
 */
#include "updater/update_state.hpp"

#include "platform/atomic_file.hpp"

#include "platform/env.hpp"
#include "platform/file_io.hpp"
#include "updater/strict_json.hpp"

#include <unistd.h>

#include <mutex>

namespace corvane {
namespace {

// Recursive so that a save inside modify_update_state takes it again harmlessly.
std::recursive_mutex& update_state_mutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

UpdateError save_error(std::string_view cause) {
  return UpdateError{UpdateErrorKind::LocalFile, "Could not save the update settings: " + std::string(cause)};
}

}  // namespace

bool is_valid_update_channel(std::string_view channel) { return channel == "release" || channel == "beta"; }

Result<std::filesystem::path> update_state_path(const Result<std::filesystem::path>& app_data_folder) {
  if (!app_data_folder) return fail("Could not find the app data folder", app_data_folder.error());
  return *app_data_folder / "update.json";
}

UpdateState parse_update_state(std::string_view text) {
  if (!is_valid_utf8(text)) return {};
  // Refuses a repeated key in the root (empty path) and directly inside lastSequence, where it
  // would leave two candidate values for one setting. Other objects may repeat keys, as nothing in
  // them is read.
  const auto document = parse_strict_json(text, [](const std::vector<std::string>& path) {
    return path.empty() || (path.size() == 1 && path[0] == "lastSequence");
  });
  if (!document || !document->is_object()) return {};

  UpdateState state;
  if (const auto channel = document->find("channel"); channel != document->end()) {
    // Any string is accepted here, even an unknown channel; current_update_channel does the
    // vetting. Null means the same as a missing key.
    if (channel->is_string()) {
      state.channel = channel->get<std::string>();
    } else if (!channel->is_null()) {
      return {};
    }
  }
  if (const auto sequences = document->find("lastSequence"); sequences != document->end()) {
    if (!sequences->is_object()) return {};
    for (const auto& [name, value] : sequences->items()) {
      const auto sequence = json_to_u64(value);
      // One bad floor discards everything, the channel included: {"beta": 12} is read, but
      // {"beta": 12, "release": 1.0} gives the default state.
      if (!sequence) return {};
      state.lastSequence[name] = *sequence;
    }
  }
  return state;
}

std::string serialize_update_state(const UpdateState& state) {
  nlohmann::ordered_json document = nlohmann::ordered_json::object();
  document["channel"] = state.channel ? nlohmann::ordered_json(*state.channel) : nlohmann::ordered_json(nullptr);
  document["lastSequence"] = nlohmann::ordered_json::object();
  for (const auto& [name, sequence] : state.lastSequence) document["lastSequence"][name] = sequence;
  return document.dump(2);
}

UpdateState read_update_state(const std::filesystem::path& path) {
  const auto text = read_file(path);
  if (!text) return {};
  return parse_update_state(*text);
}

std::expected<void, UpdateError> write_update_state(const std::filesystem::path& path, const UpdateState& state) {
  std::lock_guard lock(update_state_mutex());
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  if (error) return std::unexpected(save_error(error.message()));

  // Turns update.json into, say, update.tmp-4321 in the same folder. The process id keeps two
  // processes off one temporary file, and the lock does the same for threads.
  auto temporary = path;
  temporary.replace_extension("tmp-" + std::to_string(::getpid()));
  auto written = replace_file_atomically(path, temporary, serialize_update_state(state), 0644);
  if (!written) return std::unexpected(save_error(written.error()));
  return {};
}

std::expected<void, UpdateError> modify_update_state(const std::filesystem::path& path,
                                                     const std::function<void(UpdateState&)>& change) {
  std::lock_guard lock(update_state_mutex());
  // A missing file reads as the default state, so the first change creates it.
  UpdateState state = read_update_state(path);
  change(state);
  return write_update_state(path, state);
}

Result<std::string> current_update_channel(const Result<std::filesystem::path>& app_data_folder) {
  const auto path = update_state_path(app_data_folder);
  if (!path) return fail(path.error());
  const UpdateState state = read_update_state(*path);
  // An unknown stored channel falls back to the default for this answer; the file is not
  // rewritten.
  if (state.channel && is_valid_update_channel(*state.channel)) return *state.channel;
  return std::string(kDefaultUpdateChannel);
}

}  // namespace corvane
