#pragma once
// Where the product keeps its data: CORVANE_DATA_ROOT, else the folder the family's
// data-root.json points to, else the application data folder.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace corvane {

// $XDG_DATA_HOME/com.orvinta.corvane (else ~/.local/share/com.orvinta.corvane).
std::optional<std::filesystem::path> application_data_folder();

// The data folder, or the text that the "Corvane data location unavailable" dialog shows.
// `app_data_folder` is the default; without one, resource folder/dist-bundle is.
// The folder is not created here.
Result<std::filesystem::path> resolve_data_folder(const std::optional<std::filesystem::path>& app_data_folder,
                                                  const std::filesystem::path& resource_folder);

// The trimmed "root" that the text of data-root.json names, or the error the dialog shows
// for it; `file_text` names the file in that error.
Result<std::string> data_root_of(std::string_view text, const std::string& file_text);

// Creates the data folder and its missing parents owner-only (0700): it holds databases,
// logs, paths and ports. A folder that exists already, such as a CORVANE_DATA_ROOT the
// user chose, keeps its mode.
Status create_data_folder(const std::filesystem::path& data_folder);

// Creates the data folder (as above) and makes sure it takes a few bytes written and synced
// to disk, so that a full device is found before anything is started; the text for the
// "Corvane data location unavailable" dialog otherwise: "The data folder {} is not
// writable: {cause}. …" (or "could not be created"), the advice naming free space when
// the cause is a full device or quota.
Status prepare_data_folder(const std::filesystem::path& data_folder);

}  // namespace corvane
