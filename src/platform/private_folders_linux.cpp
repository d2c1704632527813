#include "platform/private_folders.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace corvane {

Status create_private_folders(const std::filesystem::path& folder) {
  if (folder.empty()) return fail("cannot create a folder without a name");
  // The missing part of the path, deepest first.
  std::vector<std::filesystem::path> missing;
  for (auto part = folder; !part.empty(); part = part.parent_path()) {
    struct stat info {};
    if (::stat(part.c_str(), &info) == 0) {
      if (!S_ISDIR(info.st_mode)) return fail(part.string(), "not a folder");
      break;
    }
    if (errno != ENOENT && errno != ENOTDIR) return fail(part.string(), std::strerror(errno));
    missing.push_back(part);
    if (part == part.parent_path()) break;
  }
  for (auto part = missing.rbegin(); part != missing.rend(); ++part) {
    if (::mkdir(part->c_str(), 0700) == 0) continue;
    const int error = errno;
    struct stat info {};
    // Made meanwhile by someone else: fine when it is a folder.
    if (error == EEXIST && ::stat(part->c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
    return fail(part->string(), std::strerror(error));
  }
  return {};
}

}  // namespace corvane
