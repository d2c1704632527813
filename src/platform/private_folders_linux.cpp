/*
 * Creates owner-only folders and strips group and other rights from existing trees. The tree
 * variant first makes the path, then opens the top folder and tightens it, then descends from
 * descriptor to descriptor. Each folder is tightened before its entries, and the first failure
 * ends the walk, leaving what was already changed as it is.
 */
#include "platform/private_folders.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

namespace corvane {

Status create_private_folders(const std::filesystem::path& folder) {
  if (folder.empty()) return fail("cannot create a folder without a name");
  // The missing part of the path, deepest first.
  std::vector<std::filesystem::path> missing;
  // Climbs until something exists: for /a/b/c with only /a present it collects /a/b/c, then /a/b.
  // A relative path ends when its parent becomes empty.
  for (auto part = folder; !part.empty(); part = part.parent_path()) {
    struct stat info {};
    if (::stat(part.c_str(), &info) == 0) {
      if (!S_ISDIR(info.st_mode)) return fail(part.string(), "not a folder");
      break;
    }
    // ENOTDIR means a file stands higher up in the path; climbing on reaches it and names it in
    // the error.
    if (errno != ENOENT && errno != ENOTDIR) return fail(part.string(), std::strerror(errno));
    missing.push_back(part);
    if (part == part.parent_path()) break;
  }
  // Walked in reverse, since mkdir needs the parent to exist.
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

namespace {

// Tightens the entries of the open folder `fd` (named `path` in errors), depth first.
// Works through descriptors, so a name swapped for a link meanwhile is not followed.
Status tighten_entries(int fd, const std::filesystem::path& path) {
  // Owns `fd` from here on: closedir releases it with the listing, and only a failed fdopendir
  // leaves it to be closed by hand.
  DIR* listing = ::fdopendir(fd);
  if (!listing) {
    const int error = errno;
    ::close(fd);
    return fail(path.string(), std::strerror(error));
  }
  Status result;
  errno = 0;
  while (dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info {};
    if (::fstatat(::dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // removed meanwhile
      result = fail((path / name).string(), std::strerror(errno));
      break;
    }
    if (S_ISLNK(info.st_mode)) continue;
    if (S_ISDIR(info.st_mode)) {
      const int child = ::openat(::dirfd(listing), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0) {
        if (errno == ENOENT) continue;
        result = fail((path / name).string(), std::strerror(errno));
        break;
      }
      // Drops the group and other bits but keeps the owner's and the special ones: 02755 becomes
      // 02700.
      if ((info.st_mode & 077) && ::fchmod(child, info.st_mode & 07700) != 0) {
        result = fail((path / name).string(), std::strerror(errno));
        ::close(child);
        break;
      }
      // The call takes over `child` and closes it, so each level of nesting holds one descriptor
      // open.
      if (result = tighten_entries(child, path / name); !result) break;
    } else if ((info.st_mode & 077) && S_ISREG(info.st_mode)) {
      // O_NONBLOCK keeps the open from hanging if the name has meanwhile become a pipe.
      const int file = ::openat(::dirfd(listing), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      const int error = file < 0 ? errno : (::fchmod(file, info.st_mode & 07700) == 0 ? 0 : errno);
      if (file >= 0) ::close(file);
      if (error != 0 && error != ENOENT) {
        result = fail((path / name).string(), std::strerror(error));
        break;
      }
    }
    errno = 0;
  }
  ::closedir(listing);
  return result;
}

}  // namespace

Status create_private_tree(const std::filesystem::path& folder) {
  if (auto created = create_private_folders(folder); !created) return created;
  // A link to a folder passes the creation step, whose stat follows links, but is refused here.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(folder.string(), std::strerror(errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0 || ((info.st_mode & 077) && ::fchmod(fd, info.st_mode & 07700) != 0)) {
    // Saved first, since close may overwrite errno.
    const int error = errno;
    ::close(fd);
    return fail(folder.string(), std::strerror(error));
  }
  return tighten_entries(fd, folder);
}

}  // namespace corvane
