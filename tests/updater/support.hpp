#pragma once
// Real pieces for the updater's tests: isolated home folders, a test PKI made with the
// openssl tool, Ed25519 signing keys, and the stand-in update server as a process.
#include "support/temp_folder.hpp"
#include "updater/settings.hpp"

#include <nlohmann/json.hpp>

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane::testing {

std::filesystem::path source_dir();

using TempDir = TempFolder;

// Sets the given variables (nullopt: unsets them) for its lifetime, then restores them.
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(const std::map<std::string, std::optional<std::string>>& values);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// Points HOME and the XDG folders into a temporary folder for the test's lifetime.
class IsolatedHome {
 public:
  IsolatedHome();
  const std::filesystem::path& root() const { return dir_.path(); }
  std::filesystem::path data_home() const { return root() / "data"; }
  std::filesystem::path cache_home() const { return root() / "cache"; }
  std::filesystem::path app_data_folder() const { return data_home() / "com.orvinta.corvane"; }
  std::filesystem::path download_folder() const { return cache_home() / "lumvale-updates" / "corvane"; }

 private:
  TempDir dir_;
  ScopedEnvironment environment_;
};

struct CommandResult {
  int exit_code = -1;
  std::string output;  // standard output
};
// Runs a program with arguments (no shell), waiting for it; quiet drops its standard error.
CommandResult run_command(const std::vector<std::string>& argv, bool quiet = false);

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view bytes);

// A CA, a server certificate for 127.0.0.1 signed by it, and a rogue pair signed by a
// CA nobody trusts.
struct TestPki {
  explicit TestPki(const std::filesystem::path& folder);
  std::filesystem::path ca_cert;
  std::filesystem::path server_cert, server_key;
  std::filesystem::path rogue_cert, rogue_key;
};

class Ed25519Key {
 public:
  Ed25519Key();
  ~Ed25519Key();
  Ed25519Key(const Ed25519Key&) = delete;
  Ed25519Key& operator=(const Ed25519Key&) = delete;

  std::string spki_base64() const;  // 44-byte SubjectPublicKeyInfo, base64
  std::string private_pem() const;  // PKCS#8, for the stand-in's signing helper
  std::vector<std::uint8_t> sign(std::string_view message) const;

 private:
  void* key_;  // EVP_PKEY
};

inline constexpr char kTestContext[] = "corvane-update-manifest-signing-v1\n";

// {"payload", "signature"[, "keyId"]} with an Ed25519 signature over context + payload.
std::string signed_envelope(const Ed25519Key& key, const std::optional<std::string>& key_id, const std::string& payload,
                            const std::string& context = kTestContext);

// A manifest payload for "corvane" that passes every check, as a JSON object to adjust.
nlohmann::ordered_json good_manifest(std::uint64_t sequence = 5, const std::string& version = "0.5.0",
                                     const std::string& channel = "release");

// Deterministic bytes the stand-in sends for bodyPattern.
std::string pattern_bytes(std::size_t size);
std::string sha256_hex(std::string_view bytes);

// The stand-in update server, started from standins/update-server/server.js and ended
// in the destructor.
class StandinUpdateServer {
 public:
  explicit StandinUpdateServer(const std::filesystem::path& folder, bool rogue_certificate = false);
  ~StandinUpdateServer();
  StandinUpdateServer(const StandinUpdateServer&) = delete;
  StandinUpdateServer& operator=(const StandinUpdateServer&) = delete;

  std::string base_url() const { return "https://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }
  const TestPki& pki() const { return pki_; }
  // Settings that trust this server's CA and the given key.
  UpdaterSettings settings_trusting(const Ed25519Key& key, const std::string& key_id = "test-key-01") const;

  // Replaces the scripted answers: {"routes": {target: answer}, "fallback": answer}.
  void script(const nlohmann::json& script);
  // Answers the manifest route of the channel with a body.
  void serve_manifest(const std::string& body, const std::string& channel = "release", int status = 200);
  std::vector<nlohmann::json> journal() const;
  std::filesystem::path key_file_for(const Ed25519Key& key);

 private:
  std::filesystem::path folder_;
  TestPki pki_;
  nlohmann::json script_ = {{"routes", nlohmann::json::object()}};
  pid_t pid_ = -1;
  int port_ = 0;
};

// A CONNECT-only proxy on loopback (tests/updater/connect_proxy.js) that every HTTPS
// request of this process goes through while it lives: https_proxy names it and no
// variable exempts 127.0.0.1.
class ConnectProxy {
 public:
  explicit ConnectProxy(const std::filesystem::path& folder);
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  // The targets of the CONNECT requests it received, in order ("127.0.0.1:port").
  std::vector<std::string> tunnels() const;

 private:
  std::filesystem::path journal_;
  pid_t pid_ = -1;
  std::optional<ScopedEnvironment> environment_;
};

inline std::string manifest_target(const std::string& channel = "release") {
  return "/update-manifest/quorvel/corvane?channel=" + channel;
}

}  // namespace corvane::testing
