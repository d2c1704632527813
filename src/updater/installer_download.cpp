/*
 * Fetches an installer over HTTPS into an owner-only cache folder and checks the result against a
 * manifest entry. download_installer gives http_request two hooks that share its local variables:
 * the head hook judges the status and opens the partial file, the body hook collects and flushes
 * the bytes. The code after the request turns what happened into one error or a rename to the
 * target. The download itself compares no checksum, so verify_installer has to pass on the target
 * before the file is run.
 */
#include "updater/installer_download.hpp"

#include "platform/crypto.hpp"
#include "platform/file_io.hpp"
#include "platform/http_client.hpp"
#include "platform/known_folders.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <vector>

namespace corvane {
namespace {

// Returns the unexpected wrapper, so functions can return it directly; the hooks can only return a
// bool and take the UpdateError out with error().
std::unexpected<UpdateError> local_file(std::string what, std::string_view cause) {
  return update_failure(UpdateErrorKind::LocalFile, what + ": " + std::string(cause));
}

std::string errno_text(int error) { return std::strerror(error); }

std::string size_mismatch_text(std::uint64_t actual, std::uint64_t signed_size) {
  return "The downloaded installer is " + std::to_string(actual) + " bytes; the signed manifest says " +
         std::to_string(signed_size);
}

// Owner-only folders: another user must not be able to plant an installer here.
Status make_private_folder(const std::filesystem::path& folder) {
  // An existing folder is accepted here and judged by the checks below. mkdir makes one level
  // only, so the parent must already exist.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail(folder.string(), errno_text(errno));
  struct stat info {};
  // lstat does not follow links, so a symbolic link in the folder's place fails the next check
  // even if it points to a folder.
  if (::lstat(folder.c_str(), &info) != 0) return fail(folder.string(), errno_text(errno));
  if (!S_ISDIR(info.st_mode)) return fail(folder.string(), "not a folder");
  if (info.st_uid != ::geteuid()) return fail(folder.string(), "owned by another user");
  // A folder left with wider access is narrowed: 0755 differs from 0700, so it is changed.
  if ((info.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
    return fail(folder.string(), errno_text(errno));
  return {};
}

}  // namespace

nlohmann::ordered_json to_json(const UpdateProgress& progress) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["downloaded"] = progress.downloaded;
  json["total"] = progress.total;
  return json;
}

// Only works out the path; the folders are created in the download's head hook.
Result<std::filesystem::path> installer_download_folder() {
  const auto cache = cache_home_folder();
  if (!cache) return fail("neither XDG_CACHE_HOME nor HOME is an absolute folder");
  return *cache / "lumvale-updates" / kUpdateAppId;
}

std::string installer_address(const UpdaterSettings& settings, std::string_view file) {
  std::string base = settings.base_url;
  while (base.ends_with('/')) base.pop_back();
  return base + "/download/" + kUpdateFamilySlug + "/" + kUpdateAppId + "/" + percent_encode_path_segment(file);
}

// Stays in the target's folder, so the final rename never crosses file systems. Only the last
// extension changes: "setup-1.2.run" gives "setup-1.2.part".
std::filesystem::path partial_download_path(const std::filesystem::path& target) {
  auto partial = target;
  partial.replace_extension("part");
  return partial;
}

std::uint64_t read_content_length(const std::optional<std::string>& value) {
  if (!value) return 0;
  std::string_view text = *value;
  // from_chars takes no leading plus, so one is dropped here: "+120" gives 120, while "++120"
  // fails the digit check and gives 0.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
  }
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // A number past 64 bits, such as 18446744073709551616, ends as out of range and counts as
  // unknown.
  if (error != std::errc() || end != text.data() + text.size()) return 0;
  return number;
}

std::expected<void, UpdateError> download_installer(const UpdaterSettings& settings, const std::string& address,
                                                    const std::filesystem::path& target, std::uint64_t& reported,
                                                    std::uint64_t expected_size,
                                                    const std::function<void(const UpdateProgress&)>& on_progress) {
  const auto partial = partial_download_path(target);
  // The hooks can only say stop, so they leave the reason here for the code after the request.
  std::optional<UpdateError> failure;
  long status = 0;
  int fd = -1;
  std::uint64_t total = 0;
  std::uint64_t received = 0;  // bytes that arrived, written or not
  std::uint64_t written = 0;
  bool oversized = false;
  std::vector<char> buffer;
  buffer.reserve(kDownloadPieceSize);

  // One piece to the file, then the progress rule.
  auto write_piece = [&]() -> bool {
    if (buffer.empty()) return true;
    if (auto done = write_all(fd, std::string_view(buffer.data(), buffer.size())); !done) {
      failure = local_file("Could not save the download", done.error()).error();
      return false;
    }
    written += buffer.size();
    buffer.clear();
    // reported belongs to the caller and may hold a higher count from an earlier attempt. With
    // reported at 524288 and written at 65536 the difference counts as 0, which avoids unsigned
    // wrap-around and keeps progress quiet until this attempt catches up.
    const std::uint64_t since = written >= reported ? written - reported : 0;
    // Four full pieces make one step: 4 x 65536 = 262144. An unknown total of 0 never matches,
    // because written is above 0 here.
    if (written == total || since >= kProgressStep) {
      reported = written;
      if (on_progress) on_progress(UpdateProgress{written, total});
    }
    return true;
  };

  HttpHooks hooks;
  hooks.on_head = [&](const HttpAnswerHead& head) {
    status = head.status;
    if (status == 401 || status == 403) {
      failure = UpdateError{UpdateErrorKind::SignInRequired, {}};
      return false;
    }
    // Only a 2xx answer's body is the installer; any other is never written to disk.
    if (status < 200 || status >= 300) {
      failure = UpdateError{UpdateErrorKind::Network, "The download server answered HTTP " + std::to_string(status)};
      return false;
    }
    total = read_content_length(head.content_length);
    std::error_code error;
    // Creates everything above the private folder with ordinary permissions; the last level is
    // left to make_private_folder.
    std::filesystem::create_directories(target.parent_path().parent_path(), error);
    if (error) {
      failure = local_file("Could not prepare the download folder", error.message()).error();
      return false;
    }
    if (auto made = make_private_folder(target.parent_path()); !made) {
      failure = local_file("Could not prepare the download folder", made.error()).error();
      return false;
    }
    // Executable by its owner only: the launch runs it directly.
    fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0700);
    // The mode given to open is reduced by the umask and ignored for a file that already exists,
    // so it is set again on the descriptor. If this fails, fd stays open and is closed after the
    // request.
    if (fd < 0 || ::fchmod(fd, 0700) != 0) {
      failure = local_file("Could not save the download", errno_text(errno)).error();
      return false;
    }
    return true;
  };
  hooks.on_body = [&](std::string_view piece) {
    received += piece.size();
    // Counted before anything is buffered, so no byte of the piece that crosses the limit reaches
    // the file. A body that is too short is not noticed here; verify_installer compares the exact
    // size.
    if (received > expected_size) {
      oversized = true;
      return false;
    }
    while (!piece.empty()) {
      // room is never 0, because a full buffer is written and cleared before the loop goes round.
      // With 60000 bytes held, a 10000-byte piece gives 5536 to this write and leaves 4464 for the
      // next.
      const size_t room = kDownloadPieceSize - buffer.size();
      const size_t take = std::min(room, piece.size());
      buffer.insert(buffer.end(), piece.data(), piece.data() + take);
      piece.remove_prefix(take);
      if (buffer.size() == kDownloadPieceSize && !write_piece()) return false;
    }
    return true;
  };

  const auto outcome = http_request({.url = address}, https_policy(settings.ca_bundle_path, settings.read_timeout),
                                    hooks);
  // A failed write here sets failure, which is checked below before the rename.
  if (outcome.completed && fd >= 0) write_piece();  // the last, short piece

  auto close_file = [&]() -> Status {
    if (fd < 0) return {};
    const int result = ::close(fd);
    // Cleared even when close fails, so the descriptor is never closed twice.
    fd = -1;
    if (result != 0) return fail(errno_text(errno));
    return {};
  };

  // The hooks' own reasons come before the outcome: a stopped transfer is also incomplete and
  // would otherwise be reported as a network interruption.
  if (oversized) {
    close_file();
    ::unlink(partial.c_str());
    return update_failure(UpdateErrorKind::Untrusted, size_mismatch_text(received, expected_size));
  }
  // The partial file stays on disk in this and the later failures; the next attempt truncates it.
  if (failure) {
    close_file();
    return std::unexpected(*failure);
  }
  if (!outcome.answered) {
    close_file();
    return update_failure(UpdateErrorKind::Network, "Could not download the update: " + outcome.reason());
  }
  if (!outcome.completed) {
    close_file();
    return update_failure(UpdateErrorKind::Network, "The download was interrupted: " + outcome.reason());
  }
  // Closing can still report a write error, so it must succeed before the file gets its final
  // name.
  if (auto closed = close_file(); !closed) return local_file("Could not save the download", closed.error());
  if (::rename(partial.c_str(), target.c_str()) != 0)
    return local_file("Could not finish the download", errno_text(errno));
  return {};
}

std::expected<void, UpdateError> verify_installer(const std::filesystem::path& path, const Artifact& artifact) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (error) return local_file("Could not read the downloaded installer", error.message());
  // The cheap comparison comes first, so a file of the wrong length is refused without being
  // hashed.
  if (size != artifact.size) return update_failure(UpdateErrorKind::Untrusted, size_mismatch_text(size, artifact.size));

  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return local_file("Could not read the downloaded installer", errno_text(errno));
  Sha256 hasher;
  std::vector<unsigned char> buffer(kDownloadPieceSize);
  while (true) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      // Saved first, because close may overwrite errno.
      const int read_error = errno;
      ::close(fd);
      return local_file("Could not read the downloaded installer", errno_text(read_error));
    }
    if (got == 0) break;
    hasher.update(std::span<const std::uint8_t>(buffer.data(), static_cast<size_t>(got)));
  }
  ::close(fd);
  const std::string computed = to_lower_hex(hasher.finish());
  std::string expected = artifact.sha256;
  // The manifest may write the digest in capitals, while the computed one is lower case.
  for (auto& c : expected) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (computed != expected)
    return update_failure(UpdateErrorKind::Untrusted,
                          "The downloaded installer does not match its signed checksum; it was not run");
  return {};
}

}  // namespace corvane
