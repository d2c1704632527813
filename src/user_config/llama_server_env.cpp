/*
 * Turns the llama-server settings of the configuration file into environment entries. The file's
 * bytes go through a UTF-8 check and a JSON parse, then the settings object is found and each
 * value picked by a helper that gives nothing for a wrong type. Selection against the process
 * environment is a separate step, so the full list shows what the file says even where a variable
 * is already set. Nothing here reports an error: bad input only leaves values out.
 */
#include "user_config/llama_server_env.hpp"


#include <nlohmann/json.hpp>

#include "platform/env.hpp"
#include "platform/file_io.hpp"

namespace corvane {
namespace {

std::optional<std::string> trimmed_string(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  std::string value(trim_white_space(found->get_ref<const std::string&>()));
  if (value.empty()) return std::nullopt;
  return value;
}

// A JSON integer without sign, fraction or exponent, at least 1.
std::optional<std::string> positive_integer(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  // An integer too large for 64 bits is parsed as a floating-point number, so it is refused here
  // too; 0 passes and is dropped below.
  if (found == object.end() || !found->is_number_unsigned()) return std::nullopt;
  const auto value = found->get<std::uint64_t>();
  if (value < 1) return std::nullopt;
  return std::to_string(value);
}

// Cuts at the last separator of either kind: "C:\llama\server.exe" gives "C:\llama". A bare file
// name has no folder and gives nothing.
std::optional<std::string> folder_of(const std::optional<std::string>& exe_path) {
  if (!exe_path) return std::nullopt;
  const auto separator = exe_path->find_last_of("\\/");
  if (separator == std::string::npos) return std::nullopt;
  return exe_path->substr(0, separator);
}

}  // namespace

std::vector<LlamaServerEnvEntry> read_llama_server_env(const std::filesystem::path& config_path) {
  const auto text = read_file(config_path);
  return llama_server_env_of(text ? std::string_view(*text) : std::string_view());
}

std::vector<LlamaServerEnvEntry> llama_server_env_of(std::string_view config_text) {
  std::string_view text = is_valid_utf8(config_text) ? config_text : std::string_view();
  while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);

  // Looked at where it is, never copied: a copy recurses once per level of whatever the
  // user's file nests inside the settings.
  static const nlohmann::json no_settings = nlohmann::json::object();
  const nlohmann::json* settings = &no_settings;
  // With exceptions off, malformed or empty text gives a discarded value, which is not an object,
  // so the empty settings stay. `settings` may point into `document`, which therefore has to live
  // until the return.
  const auto document = nlohmann::json::parse(text, nullptr, false);
  if (document.is_object()) {
    const auto local_servers = document.find("localServers");
    if (local_servers != document.end() && local_servers->is_object()) {
      const auto llama = local_servers->find("llamaServer");
      if (llama != local_servers->end() && llama->is_object()) settings = &*llama;
    }
  }

  const auto exe_path = trimmed_string(*settings, "exePath");
  auto vendor_dir = trimmed_string(*settings, "vendorPath");
  // An explicit vendorPath wins; the executable's folder only fills the gap.
  if (!vendor_dir) vendor_dir = folder_of(exe_path);
  return {
      {"LLAMA_SERVER_WINDOWS_EXECUTABLE", exe_path},
      {"LLAMA_SERVER_VENDOR_DIR", vendor_dir},
      {"LLAMA_SERVER_WINDOWS_RUNTIME_DIR", trimmed_string(*settings, "runtimeDir")},
      {"LLAMA_SERVER_MODELS_MAX", positive_integer(*settings, "modelsMax")},
      {"LLAMA_SERVER_PORT", positive_integer(*settings, "port")},
  };
}

std::vector<std::pair<std::string, std::string>> select_unset_env_entries(
    const std::vector<LlamaServerEnvEntry>& entries) {
  std::vector<std::pair<std::string, std::string>> selected;
  for (const auto& entry : entries) {
    if (!entry.value) continue;
    if (read_env_trimmed(entry.variable.c_str())) continue;
    selected.emplace_back(entry.variable, *entry.value);
  }
  return selected;
}

}  // namespace corvane
