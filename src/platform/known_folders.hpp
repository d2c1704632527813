#pragma once
// The per-user folders the shell uses, in their Linux form. Each is nothing when it
// cannot be resolved (no usable XDG variable and no HOME).
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/result.hpp"

namespace corvane {

// Counterpart of LocalAppData: $XDG_DATA_HOME, else $HOME/.local/share.
std::optional<std::filesystem::path> local_app_data_folder();
// Counterpart of RoamingAppData for the settings folder: $XDG_CONFIG_HOME, else $HOME/.config.
std::optional<std::filesystem::path> config_home_folder();
// $XDG_CACHE_HOME, else $HOME/.cache.
std::optional<std::filesystem::path> cache_home_folder();
// The user's download folder: XDG_DOWNLOAD_DIR of user-dirs.dirs in the config home,
// else $HOME/Downloads.
std::optional<std::filesystem::path> download_folder();
// The XDG_DOWNLOAD_DIR that the text of a user-dirs.dirs gives, "$HOME" expanded to `home`.
std::optional<std::filesystem::path> download_folder_in_user_dirs(std::string_view user_dirs,
                                                                  const std::optional<std::filesystem::path>& home);
// $XDG_RUNTIME_DIR when it is absolute, else nothing.
std::optional<std::filesystem::path> runtime_folder();

// The folder of the running executable.
std::optional<std::filesystem::path> resource_folder();
// The running executable itself, as it was named when first asked (main asks at start),
// or the OS error's text. A program file replaced in place since then (a package
// upgrade) still counts under its own name, never as "… (deleted)".
Result<std::filesystem::path> current_executable();

}  // namespace corvane
