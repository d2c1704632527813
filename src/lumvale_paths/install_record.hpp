#pragma once
// The install record installs/corvane.json in the family folder: where this product is
// installed and which Node.js runtime it ships.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace corvane {

// The record's bytes: pretty-printed with two-space indentation, keys in ascending order,
// no final newline; `exe` is null when the running executable is unknown.
std::string install_record_text(const std::optional<std::filesystem::path>& exe, const std::filesystem::path& node_path,
                                const std::filesystem::path& resource_folder, std::string_view version,
                                const std::string& updated_at);

// Writes the record through the atomic write. Failures are printed as
// "[corvane] could not record install in {family folder}: {OS error}" and returned as that
// text without the tag, for the shell log. Without a family folder nothing happens.
Status write_install_record(const std::filesystem::path& resource_folder, const std::filesystem::path& node_path,
                            std::string_view version);

}  // namespace corvane
