// The user's user-dirs.dirs as the download folder is read from it, on any bytes the file
// holds: a folder it finds is absolute and re-encodes to a line that reads the same.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.hpp"
#include "platform/known_folders.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::optional<std::filesystem::path> home = std::filesystem::path("/home/user");
  const auto folder = corvane::download_folder_in_user_dirs(fuzz::text_of(data, size), home);
  if (!folder) return 0;
  fuzz::require(folder->is_absolute(), "the download folder is absolute");
  const auto again = corvane::download_folder_in_user_dirs("XDG_DOWNLOAD_DIR=\"" + folder->string() + "\"\n", home);
  fuzz::require(again == folder, "the folder re-encodes to a line that reads the same");
  return 0;
}
