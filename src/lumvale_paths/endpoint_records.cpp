/*
 * Publishes, reads and removes the JSON records in which a running process announces its endpoint.
 * Publishing stamps the caller's object with the pid and the current time, then writes it
 * atomically into the family folder. Removal reads the file back and goes by the pid inside it, so
 * that stamp decides who owns a record. The parsing functions return nothing for malformed text
 * instead of throwing.
 */
#include "lumvale_paths/endpoint_records.hpp"

#include <unistd.h>

#include <iostream>
#include <system_error>

#include "lumvale_paths/atomic_write.hpp"
#include "lumvale_paths/family_folder.hpp"
#include "platform/rfc3339.hpp"
#include "platform/file_io.hpp"

namespace corvane {

std::filesystem::path endpoint_record_path(const std::filesystem::path& family_folder, std::string_view name) {
  return family_folder / (std::string(name) + "-endpoint.json");
}

std::string endpoint_record_text(const nlohmann::json& value, long pid, const std::string& started_at) {
  // nlohmann::json keeps object keys in a std::map: ascending byte order.
  nlohmann::json record = value.is_object() ? value : nlohmann::json::object();
  // Set after the copy, so a pid or startedAt already in the caller's object is overwritten.
  record["pid"] = pid;
  record["startedAt"] = started_at;
  // The default error handler would throw on text that is not UTF-8.
  return record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<std::uint64_t> endpoint_record_pid(std::string_view text) {
  // A byte-order mark makes the record unparsable JSON; the parser would skip it.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  // Without exceptions, a syntax error yields a discarded value, which the is_object check turns
  // away.
  const auto record = nlohmann::json::parse(text, nullptr, false);
  if (!record.is_object()) return std::nullopt;
  const auto pid = record.find("pid");
  // The parser stores only non-negative integers as unsigned, so -5, 4.0 and "42" give nothing.
  if (pid == record.end() || !pid->is_number_unsigned()) return std::nullopt;
  return pid->get<std::uint64_t>();
}

std::optional<std::string> endpoint_record_base_url(std::string_view text) {
  const auto record = nlohmann::json::parse(text, nullptr, false);
  if (!record.is_object()) return std::nullopt;
  const auto found = record.find("baseUrl");
  if (found == record.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

Status publish_endpoint_record(std::string_view name, const nlohmann::json& value) {
  const auto family_folder = lumvale_root_dir();
  // Having no family folder counts as success: nothing is written or reported.
  if (!family_folder) return {};
  auto report = [&](const std::string& cause) {
    const std::string text = "could not publish endpoint in " + family_folder->string() + ": " + cause;
    std::cerr << "[" << name << "] " << text << std::endl;
    return fail(text);
  };
  if (auto created = create_family_folder(*family_folder); !created) return report(created.error());
  const auto text = endpoint_record_text(value, static_cast<long>(::getpid()), now_rfc3339_utc());
  if (auto written = write_atomically(endpoint_record_path(*family_folder, name), text); !written) {
    return report(written.error());
  }
  return {};
}

void remove_endpoint_record(std::string_view name) {
  const auto family_folder = lumvale_root_dir();
  if (!family_folder) return;
  const auto path = endpoint_record_path(*family_folder, name);
  const auto read = read_file(path);
  if (!read) return;
  // Another process may have published under this name since; its record stays. A missing pid
  // compares unequal too, so that file also stays.
  if (endpoint_record_pid(*read) != static_cast<std::uint64_t>(::getpid())) return;
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

Status publish_corvane_endpoint(std::string_view api_base, std::string_view api_token,
                                const std::filesystem::path& data_folder, std::string_view controller_url,
                                std::string_view brevanth_token) {
  nlohmann::json record = nlohmann::json::object();
  record["baseUrl"] = api_base;
  record["token"] = api_token;
  record["dataRoot"] = data_folder.string();
  record["controllerUrl"] = controller_url;
  record["brevanthToken"] = brevanth_token;
  return publish_endpoint_record("corvane", record);
}

}  // namespace corvane
