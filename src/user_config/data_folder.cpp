#include "user_config/data_folder.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "lumvale_paths/family_folder.hpp"
#include "platform/env.hpp"
#include "platform/file_io.hpp"
#include "platform/known_folders.hpp"
#include "platform/private_folders.hpp"

namespace corvane {

std::optional<std::filesystem::path> application_data_folder() {
  auto local = local_app_data_folder();
  if (!local) return std::nullopt;
  return *local / "com.orvinta.corvane";
}

Result<std::string> data_root_of(std::string_view text, const std::string& file_text) {
  if (!is_valid_utf8(text)) return fail("cannot read " + file_text, "stream did not contain valid UTF-8");
  const auto no_valid_root = [&] { return fail(file_text + " has no valid \"root\""); };
  // The parser would skip a byte-order mark; the file is read without one.
  if (text.starts_with("\xEF\xBB\xBF")) return no_valid_root();
  const auto document = nlohmann::json::parse(text, nullptr, false);
  if (!document.is_object()) return no_valid_root();
  const auto root = document.find("root");
  if (root == document.end() || !root->is_string()) return no_valid_root();
  std::string trimmed(trim_white_space(root->get_ref<const std::string&>()));
  if (trimmed.empty()) return no_valid_root();
  return trimmed;
}

Result<std::filesystem::path> resolve_data_folder(const std::optional<std::filesystem::path>& app_data_folder,
                                                  const std::filesystem::path& resource_folder) {
  const std::filesystem::path default_folder = app_data_folder ? *app_data_folder : resource_folder / "dist-bundle";

  // Used exactly as set: the trimmed test only decides whether it counts.
  if (read_env_trimmed("CORVANE_DATA_ROOT")) return std::filesystem::path(*read_env_exact("CORVANE_DATA_ROOT"));

  const auto family_folder = lumvale_root_dir();
  if (!family_folder) return default_folder;

  const auto file = *family_folder / "data-root.json";
  const std::string file_text = file.string();
  const auto read = read_file_if_exists(file);
  if (!read) return fail("cannot read " + file_text, read.error());
  if (!*read) return default_folder;
  const auto root = data_root_of(**read, file_text);
  if (!root) return std::unexpected(root.error());
  const std::string& trimmed = *root;

  std::error_code error;
  if (std::filesystem::is_directory(trimmed, error)) return std::filesystem::path(trimmed) / "corvane";
  return fail("data location " + trimmed + " is not available (is the drive connected?). Reconnect it, or remove " +
              file_text + " to use the default location.");
}

Status create_data_folder(const std::filesystem::path& data_folder) { return create_private_folders(data_folder); }

namespace {

// Why the folder takes no writes: the OS error of creating, writing or syncing a few bytes
// in it; 0 when it takes them. Opening a file alone succeeds on a full disk, and many file
// systems accept the write too and claim the space only when the data goes to disk, so
// the bytes are synced. An unnamed file leaves nothing behind; where the file system
// cannot make one, a named probe is made and removed.
int write_probe_error(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR)) {
    std::string probe = (folder / ".write-check-XXXXXX").string();
    fd = ::mkostemp(probe.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(probe.c_str());
  }
  if (fd < 0) return errno;
  int error = 0;
  std::string_view bytes = "corvane write check\n";
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      error = written < 0 ? errno : EIO;
      break;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  // EINVAL: a file system that has nothing to sync.
  if (error == 0 && ::fsync(fd) != 0 && errno != EINVAL) error = errno;
  ::close(fd);
  return error;
}

}  // namespace

Status prepare_data_folder(const std::filesystem::path& data_folder) {
  const std::string named = "The data folder " + data_folder.string();
  constexpr const char* kAdvice = ". Make it writable for your user, or choose another data location.";
  if (auto created = create_data_folder(data_folder); !created) {
    return fail(named + " could not be created: " + created.error() + kAdvice);
  }
  if (const int error = write_probe_error(data_folder); error != 0) {
    const bool full = error == ENOSPC || error == EDQUOT;
    return fail(named + " is not writable: " + std::strerror(error) +
                (full ? ". Free some space on its drive, or choose another data location." : kAdvice));
  }
  return {};
}

}  // namespace corvane
