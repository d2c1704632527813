/*
 * Resolves the family folder below the per-user data folder and creates it on request.
 */
#include "lumvale_paths/family_folder.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/known_folders.hpp"

namespace corvane {

std::optional<std::filesystem::path> lumvale_root_dir() {
  auto local = local_app_data_folder();
  if (!local) return std::nullopt;
  return *local / "Lumvale";
}

Status create_family_folder(const std::filesystem::path& family_folder) {
  std::error_code error;
  const auto parent = family_folder.parent_path();
  if (!parent.empty()) {
    std::filesystem::create_directories(parent, error);
    if (error) return fail(error.message());
  }
  if (::mkdir(family_folder.c_str(), 0700) == 0) return {};
  // Saved at once, because the directory check below may overwrite errno.
  const int mkdir_errno = errno;
  // Another process may have created the folder first, which counts as success; a plain file of
  // that name does not.
  if (mkdir_errno == EEXIST && std::filesystem::is_directory(family_folder, error)) return {};
  return fail(std::strerror(mkdir_errno));
}

}  // namespace corvane
