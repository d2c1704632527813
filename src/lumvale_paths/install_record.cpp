/*
 * Records this installation in the family folder as one JSON file. Building the text is kept apart
 * from writing it: the text depends on its parameters alone, while the writer resolves the
 * folders, the executable and the time. Each failing step ends the writer through one local
 * reporter.
 */
#include "lumvale_paths/install_record.hpp"

#include <iostream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "lumvale_paths/atomic_write.hpp"
#include "lumvale_paths/family_folder.hpp"
#include "platform/rfc3339.hpp"
#include "platform/known_folders.hpp"

namespace corvane {

// Display paths are the path text itself on Linux (no "\\?\" prefixes to strip).
std::string install_record_text(const std::optional<std::filesystem::path>& exe, const std::filesystem::path& node_path,
                                const std::filesystem::path& resource_folder, std::string_view version,
                                const std::string& updated_at) {
  // This JSON type sorts its object keys, so the order of the assignments below does not affect
  // the bytes.
  nlohmann::json record = nlohmann::json::object();
  record["app"] = "corvane";
  record["exe"] = exe ? nlohmann::json(exe->string()) : nlohmann::json(nullptr);
  record["node"] = node_path.string();
  record["resourceDir"] = resource_folder.string();
  record["updatedAt"] = updated_at;
  record["version"] = version;
  // Linux paths may hold bytes that are not UTF-8. With the replace handler they become U+FFFD,
  // where the default handler would throw.
  return record.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

Status write_install_record(const std::filesystem::path& resource_folder, const std::filesystem::path& node_path,
                            std::string_view version) {
  const auto family_folder = lumvale_root_dir();
  if (!family_folder) return {};
  auto report = [&](const std::string& cause) {
    const std::string text = "could not record install in " + family_folder->string() + ": " + cause;
    std::cerr << "[corvane] " << text << std::endl;
    return fail(text);
  };
  // Must come before the installs folder: create_directories would also create a missing family
  // folder, but with default permissions instead of 0700.
  if (auto created = create_family_folder(*family_folder); !created) return report(created.error());
  const auto installs = *family_folder / "installs";
  std::error_code error;
  std::filesystem::create_directories(installs, error);
  if (error) return report(error.message());
  const auto exe = current_executable();
  const auto text = install_record_text(exe ? std::optional(*exe) : std::nullopt, node_path, resource_folder, version,
                                        now_rfc3339_utc());
  if (auto written = write_atomically(installs / "corvane.json", text); !written) return report(written.error());
  return {};
}

}  // namespace corvane
