/*
 * Moves whole contents through a descriptor with plain read and write loops that retry when a
 * signal interrupts them. Both read functions share `read_to_end`, which records what happened,
 * and `text_of`, which turns that record into text or an error. They differ only in how they treat
 * a missing file.
 */
#include "platform/file_io.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace corvane {

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(std::strerror(errno));
    }
    // After a short write only the rest is tried again: if 4 of 10 bytes went out, the next call
    // gets the remaining 6.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

namespace {

// The file's bytes, or the errno of the failed open (with `opened` false) or read.
struct FileRead {
  std::string text;
  bool opened = false;
  int error = 0;
  bool too_large = false;
};

FileRead read_to_end(const std::filesystem::path& path, std::optional<std::size_t> max_bytes) {
  FileRead out;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    out.error = errno;
    return out;
  }
  out.opened = true;
  char chunk[16384];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      // Saved at once, as the close below may change errno.
      out.error = errno;
      break;
    }
    // Tested before appending, so the text never grows past the limit; a file of exactly
    // `max_bytes` still passes.
    if (max_bytes && out.text.size() + static_cast<std::size_t>(got) > *max_bytes) {
      out.too_large = true;
      break;
    }
    out.text.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return out;
}

Result<std::string> text_of(FileRead&& read, std::optional<std::size_t> max_bytes) {
  // `too_large` is set only when a limit was given, so `max_bytes` holds a value here.
  if (read.too_large) return fail("larger than " + std::to_string(*max_bytes) + " bytes");
  if (read.error != 0) return fail(std::strerror(read.error));
  return std::move(read.text);
}

}  // namespace

Result<std::optional<std::string>> read_file_if_exists(const std::filesystem::path& path,
                                                       std::optional<std::size_t> max_bytes) {
  FileRead read = read_to_end(path, max_bytes);
  // Only a failed open counts as a missing file; an error while reading is still reported.
  if (!read.opened && (read.error == ENOENT || read.error == ENOTDIR)) return std::optional<std::string>{};
  auto text = text_of(std::move(read), max_bytes);
  if (!text) return fail(text.error());
  return std::optional<std::string>(std::move(*text));
}

Result<std::string> read_file(const std::filesystem::path& path, std::optional<std::size_t> max_bytes) {
  return text_of(read_to_end(path, max_bytes), max_bytes);
}

}  // namespace corvane
