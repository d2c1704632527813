#pragma once
// The llama-server settings of corvane.config.json (localServers.llamaServer) as the
// LLAMA_SERVER_ variables the services receive.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

struct LlamaServerEnvEntry {
  std::string variable;
  std::optional<std::string> value;
};

// The five pairs in their fixed order; a missing, unreadable or malformed file gives five
// pairs without values.
std::vector<LlamaServerEnvEntry> read_llama_server_env(const std::filesystem::path& config_path);
// The same for the file's bytes (empty for a file that cannot be read).
std::vector<LlamaServerEnvEntry> llama_server_env_of(std::string_view config_text);

// The pairs to hand to the services: those with a value whose variable the shell's own
// environment does not already set (an inherited value wins).
std::vector<std::pair<std::string, std::string>> select_unset_env_entries(
    const std::vector<LlamaServerEnvEntry>& entries);

}  // namespace corvane
