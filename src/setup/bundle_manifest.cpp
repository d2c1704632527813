#include "setup/bundle_manifest.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>

#include "platform/crypto.hpp"
#include "platform/descriptor.hpp"
#include "platform/env.hpp"
#include "platform/heap_pools.hpp"
#include "platform/thread_priority.hpp"
#include "setup/authenticode.hpp"

namespace corvane {

unsigned bundle_worker_count(std::size_t entries, unsigned processors) {
  const std::size_t by_entries = std::max<std::size_t>(entries, 1);
  const unsigned by_processors = std::max(2 * (processors == 0 ? 4 : processors), 4u);
  return static_cast<unsigned>(std::min<std::size_t>({12, by_entries, by_processors}));
}

namespace {

// One worker's read buffer, grown as needed and never zero-filled.
class FileBuffer {
 public:
  std::uint8_t* reserve(std::size_t size) {
    if (size > capacity_) {
      data_.reset(new std::uint8_t[size]);
      capacity_ = size;
    }
    return data_.get();
  }
  std::size_t capacity() const { return capacity_; }
  std::uint8_t* data() const { return data_.get(); }

 private:
  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t capacity_ = 0;
};

// Reads the whole of an open file from its start; nothing when it cannot be read.
std::optional<std::size_t> read_whole_file(int fd, FileBuffer& buffer) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::nullopt;
  // One byte of room beyond the recorded length shows a file that grew since.
  std::size_t want = static_cast<std::size_t>(info.st_size) + 1;
  buffer.reserve(want);
  std::size_t used = 0;
  for (;;) {
    if (used == buffer.capacity()) {
      FileBuffer larger;
      larger.reserve(buffer.capacity() * 2);
      std::memcpy(larger.data(), buffer.data(), used);
      buffer = std::move(larger);
    }
    const ssize_t got = ::pread(fd, buffer.data() + used, buffer.capacity() - used, static_cast<off_t>(used));
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    used += static_cast<std::size_t>(got);
  }
  return used;
}

// Opened without blocking (a FIFO would wait for a writer) and only when it is a regular
// file: a device such as /dev/zero would never end.
Descriptor open_regular_file(int folder_fd, const char* name, int extra_flags) {
  Descriptor fd(::openat(folder_fd, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | extra_flags));
  struct stat info {};
  if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return Descriptor();
  return fd;
}

// The installer writes regular files, so the file and every folder on the way to it are
// opened without following a symbolic link: a link anywhere inside the tree makes the file
// modified, and the check never leaves dist.
Descriptor open_confined(int dist_fd, const std::vector<std::string>& parts) {
  Descriptor inner;
  int folder = dist_fd;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    inner = Descriptor(::openat(folder, parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!inner) return Descriptor();
    folder = inner.get();
  }
  // Looked at before opening, so no device or FIFO is ever opened.
  struct stat info {};
  if (::fstatat(folder, parts.back().c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) {
    return Descriptor();
  }
  return open_regular_file(folder, parts.back().c_str(), O_NOFOLLOW);
}

bool hex_digest_equals(const Sha256Digest& digest, const std::string& expected) {
  return to_lower_hex(digest) == expected;
}

}  // namespace

namespace {

// A chunk that stays in the core's cache between the read and the hash.
constexpr std::size_t kHashChunk = 256 * 1024;

enum class PlainDigest { Matches, Differs, Unreadable };

// Streams the file through SHA-256 when its length is the recorded one; the bytes are
// read once, in large chunks, and never held whole.
PlainDigest check_plain_digest(int fd, const BundleManifestEntry& entry, Sha256& hasher, FileBuffer& chunk) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return PlainDigest::Unreadable;
  if (static_cast<std::uint64_t>(info.st_size) != entry.size) return PlainDigest::Differs;
  std::uint8_t* data = chunk.reserve(kHashChunk);
  hasher.reset();
  std::uint64_t total = 0;
  for (;;) {
    const ssize_t got = ::read(fd, data, kHashChunk);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return PlainDigest::Unreadable;
    }
    total += static_cast<std::uint64_t>(got);
    hasher.update(std::span<const std::uint8_t>(data, static_cast<std::size_t>(got)));
  }
  const Sha256Digest digest = hasher.finish();
  return total == entry.size && hex_digest_equals(digest, entry.sha256) ? PlainDigest::Matches : PlainDigest::Differs;
}

}  // namespace

std::vector<std::pair<std::size_t, BundleFileFailure>> verify_bundle_files_worker(
    std::atomic<std::size_t>& next, const std::vector<BundleManifestEntry>& entries,
    const std::filesystem::path& dist) {
  std::vector<std::pair<std::size_t, BundleFileFailure>> failures;
  Sha256 hasher;  // one per worker, reset for each file
  FileBuffer chunk;
  FileBuffer whole;
  const Descriptor dist_fd(::open(dist.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  for (;;) {
    const std::size_t index = next.fetch_add(1);
    if (index >= entries.size()) break;
    const auto& entry = entries[index];
    const auto parts = confined_path_parts(entry.path);
    if (!parts) {
      failures.emplace_back(index, BundleFileFailure::Modified);
      continue;
    }
    std::filesystem::path joined = dist;
    for (const auto& part : *parts) joined /= part;
    struct stat info {};
    if (::stat(joined.c_str(), &info) != 0) {
      failures.emplace_back(index, BundleFileFailure::Missing);
      continue;
    }
    const Descriptor fd = dist_fd ? open_confined(dist_fd.get(), *parts) : Descriptor();
    if (!fd) {
      failures.emplace_back(index, BundleFileFailure::Modified);
      continue;
    }
    const PlainDigest plain = check_plain_digest(fd.get(), entry, hasher, chunk);
    if (plain == PlainDigest::Matches) continue;
    if (plain == PlainDigest::Differs && entry.authenticode_sha256) {
      // Only now is the whole file needed: the signed digest skips ranges inside it.
      const auto length = read_whole_file(fd.get(), whole);
      if (length) {
        const auto signed_digest = authenticode_digest(std::span<const std::uint8_t>(whole.data(), *length));
        if (signed_digest && hex_digest_equals(*signed_digest, *entry.authenticode_sha256)) continue;
      }
    }
    failures.emplace_back(index, BundleFileFailure::Modified);
  }
  return failures;
}

namespace {

std::optional<std::string> read_manifest_text(const std::filesystem::path& path) {
  const Descriptor fd = open_regular_file(AT_FDCWD, path.c_str(), 0);
  if (!fd) return std::nullopt;
  FileBuffer buffer;
  const auto length = read_whole_file(fd.get(), buffer);
  if (!length) return std::nullopt;
  std::string text(reinterpret_cast<const char*>(buffer.data()), *length);
  if (!is_valid_utf8(text)) return std::nullopt;
  return text;
}

BundleCheckResult check_manifest(const std::filesystem::path& dist) {
  const auto text = read_manifest_text(dist / "bundle-manifest.json");
  if (!text) return {DamagedFiles{}, 0};
  auto entries = parse_bundle_manifest(*text);
  if (!entries) return {entries.error(), 0};

  const unsigned workers = bundle_worker_count(entries->size(), std::thread::hardware_concurrency());
  std::atomic<std::size_t> next{0};
  struct WorkerOutcome {
    std::vector<std::pair<std::size_t, BundleFileFailure>> failures;
    bool failed = false;
  };
  std::vector<WorkerOutcome> outcomes(workers);
  {
    std::vector<std::jthread> threads;
    threads.reserve(workers);
    for (unsigned i = 0; i < workers; ++i) {
      threads.emplace_back([&, i] {
        // The window, the web process and the Node.js check start at the same moment and
        // need the cores more; the hashing takes whatever they leave.
        lower_current_thread_priority();
        try {
          outcomes[i].failures = verify_bundle_files_worker(next, *entries, dist);
        } catch (...) {
          outcomes[i].failed = true;
        }
      });
    }
  }  // joined in start order
  // Each worker's buffers were freed in a pool of its own; none of that is needed again.
  release_free_heap_memory();

  std::vector<std::pair<std::size_t, BundleFileFailure>> failures;
  for (auto& outcome : outcomes) {
    if (outcome.failed) return {std::string("Checking the installed files failed unexpectedly. Reinstall Corvane."), 0};
    failures.insert(failures.end(), outcome.failures.begin(), outcome.failures.end());
  }
  std::sort(failures.begin(), failures.end());
  DamagedFiles damaged;
  for (const auto& [index, kind] : failures) {
    (kind == BundleFileFailure::Missing ? damaged.missing : damaged.modified).push_back((*entries)[index].path);
  }
  return {std::move(damaged), 0};
}

}  // namespace

BundleCheckResult verify_bundle_manifest(const std::filesystem::path& dist, const InstallCheckDone& done) {
  const auto started = std::chrono::steady_clock::now();
  BundleCheckResult result = check_manifest(dist);
  if (done) done(kInstalledFilesCheckBit);
  result.elapsed_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
  return result;
}

}  // namespace corvane
