#include "user_config/config_file.hpp"

#include <string>
#include <system_error>

#include "lumvale_paths/atomic_write.hpp"
#include "platform/file_io.hpp"

namespace corvane {

std::filesystem::path resolve_config_file(const std::filesystem::path& data_folder,
                                          const std::filesystem::path& installation_copy) {
  const auto data_copy = data_folder / "corvane.config.json";
  std::error_code error;
  if (std::filesystem::is_regular_file(data_copy, error)) return data_copy;
  if (!std::filesystem::is_regular_file(installation_copy, error)) return installation_copy;

  const auto bytes = read_file(installation_copy);
  if (!bytes) return installation_copy;
  // Through a temporary file and a rename, so a crash cannot leave a torn copy that
  // every later start would use.
  if (!write_atomically(data_copy, *bytes, 0644)) return installation_copy;
  return data_copy;
}

}  // namespace corvane
