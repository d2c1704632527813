// The llama-server settings of the user's corvane.config.json, on any bytes the file holds:
// always the five variables in their order, each value given trimmed and non-empty (the
// vendor folder taken from the executable's path as it is), the numbers whole and
// positive; and the values read re-encode to a file that reads the same.
#include <cstddef>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "fuzz_support.hpp"
#include "user_config/llama_server_env.hpp"

namespace {

bool is_trimmed(const std::string& text) {
  constexpr std::string_view blank = " \t\n\v\f\r";
  return !text.empty() && blank.find(text.front()) == std::string_view::npos &&
         blank.find(text.back()) == std::string_view::npos;
}

// The folder of a path with either separator, as the vendor folder is taken from it.
std::optional<std::string> folder_of(const std::optional<std::string>& path) {
  if (!path) return std::nullopt;
  const auto separator = path->find_last_of("\\/");
  if (separator == std::string::npos) return std::nullopt;
  return path->substr(0, separator);
}

bool is_positive_number(const std::string& text) {
  return !text.empty() && text.front() != '0' && text.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto entries = corvane::llama_server_env_of(fuzz::text_of(data, size));
  static const char* const names[] = {"LLAMA_SERVER_WINDOWS_EXECUTABLE", "LLAMA_SERVER_VENDOR_DIR",
                                      "LLAMA_SERVER_WINDOWS_RUNTIME_DIR", "LLAMA_SERVER_MODELS_MAX",
                                      "LLAMA_SERVER_PORT"};
  fuzz::require(entries.size() == 5, "always five variables");
  for (std::size_t i = 0; i < 5; ++i) {
    fuzz::require(entries[i].variable == names[i], "the variables in their fixed order");
    if (!entries[i].value) continue;
    if (i == 1 && entries[1].value == folder_of(entries[0].value)) continue;
    fuzz::require(is_trimmed(*entries[i].value), "a value given is trimmed and not empty");
    if (i >= 3) fuzz::require(is_positive_number(*entries[i].value), "a number is whole and positive");
  }

  nlohmann::json llama = nlohmann::json::object();
  const char* const keys[] = {"exePath", "vendorPath", "runtimeDir", "modelsMax", "port"};
  for (std::size_t i = 0; i < 5; ++i) {
    if (!entries[i].value) continue;
    if (i == 1 && entries[1].value == folder_of(entries[0].value)) continue;  // taken from exePath again
    if (i >= 3) llama[keys[i]] = std::stoull(*entries[i].value);
    else llama[keys[i]] = *entries[i].value;
  }
  const auto again = corvane::llama_server_env_of(nlohmann::json{{"localServers", {{"llamaServer", llama}}}}.dump());
  for (std::size_t i = 0; i < 5; ++i) {
    fuzz::require(again[i].value == entries[i].value, "the values read re-encode to a file that reads the same");
  }
  return 0;
}
