#pragma once
// The files without which the installation cannot start its services or show its UI.
#include <filesystem>
#include <optional>
#include <string>

namespace corvane {

// Nothing when everything is present, else "Corvane is missing required bundled files:
// {list}. Repair or reinstall Corvane to restore its desktop runtime."
std::optional<std::string> check_required_files(const std::filesystem::path& dist,
                                                const std::filesystem::path& ui_folder);

}  // namespace corvane
