#include "setup/bundle_manifest.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/crypto.hpp"
#include "platform/env.hpp"
#include "setup/authenticode.hpp"

namespace corvane {

Result<std::vector<BundleManifestEntry>> parse_bundle_manifest(std::string_view text) {
  // The parser would skip a byte-order mark; a manifest must not start with one.
  if (text.starts_with("\xEF\xBB\xBF")) {
    return fail("The bundle manifest is unreadable (parse error at line 1, column 1: unexpected byte-order mark). "
                "Reinstall Corvane.");
  }
  nlohmann::json document;
  try {
    document = nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& error) {
    std::string message = error.what();
    // Drop the library's "[json.exception.parse_error.101] " tag.
    if (message.starts_with("[")) {
      const auto end = message.find("] ");
      if (end != std::string::npos) message.erase(0, end + 2);
    }
    return fail("The bundle manifest is unreadable (" + message + "). Reinstall Corvane.");
  }
  if (!document.is_object()) return fail("The bundle manifest has no file list. Reinstall Corvane.");
  const auto files = document.find("files");
  if (files == document.end() || !files->is_array()) {
    return fail("The bundle manifest has no file list. Reinstall Corvane.");
  }
  std::vector<BundleManifestEntry> entries;
  entries.reserve(files->size());
  for (const auto& item : *files) {
    const auto malformed = [] { return fail("The bundle manifest has a malformed entry. Reinstall Corvane."); };
    if (!item.is_object()) return malformed();
    const auto path = item.find("path");
    const auto size = item.find("size");
    const auto sha256 = item.find("sha256");
    if (path == item.end() || !path->is_string()) return malformed();
    if (size == item.end() || !size->is_number_unsigned()) return malformed();
    if (sha256 == item.end() || !sha256->is_string()) return malformed();
    BundleManifestEntry entry;
    entry.path = path->get<std::string>();
    entry.size = size->get<std::uint64_t>();
    entry.sha256 = sha256->get<std::string>();
    const auto authenticode = item.find("authenticodeSha256");
    if (authenticode != item.end() && authenticode->is_string()) entry.authenticode_sha256 = authenticode->get<std::string>();
    entries.push_back(std::move(entry));
  }
  return entries;
}

unsigned bundle_worker_count(std::size_t entries, unsigned processors) {
  const std::size_t by_entries = std::max<std::size_t>(entries, 1);
  const unsigned by_processors = std::max(2 * (processors == 0 ? 4 : processors), 4u);
  return static_cast<unsigned>(std::min<std::size_t>({12, by_entries, by_processors}));
}

namespace {

struct DigestContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct DigestFree {
  void operator()(EVP_MD* digest) const { EVP_MD_free(digest); }
};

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

// Reads the whole file; nothing when it cannot be opened or read (a folder included).
std::optional<std::size_t> read_whole_file(const char* path, FileBuffer& buffer) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    ::close(fd);
    return std::nullopt;
  }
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
    const ssize_t got = ::read(fd, buffer.data() + used, buffer.capacity() - used);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    used += static_cast<std::size_t>(got);
  }
  ::close(fd);
  return used;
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
PlainDigest check_plain_digest(int fd, const BundleManifestEntry& entry, EVP_MD_CTX* context, const EVP_MD* method,
                               FileBuffer& chunk) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return PlainDigest::Unreadable;
  if (static_cast<std::uint64_t>(info.st_size) != entry.size) return PlainDigest::Differs;
  std::uint8_t* data = chunk.reserve(kHashChunk);
  if (EVP_DigestInit_ex(context, method, nullptr) != 1) throw std::runtime_error("SHA-256 failed");
  std::uint64_t total = 0;
  for (;;) {
    const ssize_t got = ::read(fd, data, kHashChunk);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return PlainDigest::Unreadable;
    }
    total += static_cast<std::uint64_t>(got);
    if (EVP_DigestUpdate(context, data, static_cast<std::size_t>(got)) != 1) throw std::runtime_error("SHA-256 failed");
  }
  Sha256Digest digest{};
  unsigned int digest_length = 0;
  if (EVP_DigestFinal_ex(context, digest.data(), &digest_length) != 1) throw std::runtime_error("SHA-256 failed");
  return total == entry.size && hex_digest_equals(digest, entry.sha256) ? PlainDigest::Matches : PlainDigest::Differs;
}

}  // namespace

std::vector<std::pair<std::size_t, BundleFileFailure>> verify_bundle_files_worker(
    std::atomic<std::size_t>& next, const std::vector<BundleManifestEntry>& entries,
    const std::filesystem::path& dist) {
  std::vector<std::pair<std::size_t, BundleFileFailure>> failures;
  std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
  // Fetched once: an implicit fetch on every file costs more than hashing a small one.
  std::unique_ptr<EVP_MD, DigestFree> sha256_method(EVP_MD_fetch(nullptr, "SHA256", nullptr));
  if (!context || !sha256_method) throw std::runtime_error("SHA-256 is unavailable");
  FileBuffer chunk;
  FileBuffer whole;
  std::string path_text;
  for (;;) {
    const std::size_t index = next.fetch_add(1);
    if (index >= entries.size()) break;
    const auto& entry = entries[index];
    std::string relative = entry.path;
    std::replace(relative.begin(), relative.end(), '\\', '/');
    path_text = (dist / relative).string();

    struct stat info {};
    if (::stat(path_text.c_str(), &info) != 0) {
      failures.emplace_back(index, BundleFileFailure::Missing);
      continue;
    }
    const int fd = ::open(path_text.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      failures.emplace_back(index, BundleFileFailure::Modified);
      continue;
    }
    const PlainDigest plain = check_plain_digest(fd, entry, context.get(), sha256_method.get(), chunk);
    ::close(fd);
    if (plain == PlainDigest::Matches) continue;
    if (plain == PlainDigest::Differs && entry.authenticode_sha256) {
      // Only now is the whole file needed: the signed digest skips ranges inside it.
      const auto length = read_whole_file(path_text.c_str(), whole);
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
  FileBuffer buffer;
  const auto length = read_whole_file(path.c_str(), buffer);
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
        try {
          outcomes[i].failures = verify_bundle_files_worker(next, *entries, dist);
        } catch (...) {
          outcomes[i].failed = true;
        }
      });
    }
  }  // joined in start order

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
