/*
 * Starts the helper processes and makes the keys, certificates and signed manifests that the
 * updater tests use. spawn is the base: run_command collects a child's output and waits for its
 * end, while start_listening_script returns as soon as the child has named its port and leaves it
 * running for the fixture's destructor to end. The server fixture passes answers to its script
 * through script.json, and both fixtures read back what was received from journal files with one
 * JSON value per line. Environment changes apply to the whole process and spawn copies the
 * environment when called, so variables must be set before a child that needs them starts.
 */
#include "support.hpp"

#include "platform/crypto.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace corvane::testing {
namespace {

// Throws because it is used in constructors and in functions that return values, where the ASSERT
// macros of GoogleTest do not compile.
void require(bool condition, const std::string& what) {
  if (!condition) throw std::runtime_error(what);
}

// fork + execvp with extra environment entries; stdout to a pipe when asked.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env, int* stdout_read,
            bool quiet = false) {
  // All strings and pointer arrays are built before fork. If the process has other threads, one of
  // them may hold the allocator's lock at the fork, and the child could then never allocate.
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  environment.insert(environment.end(), extra_env.begin(), extra_env.end());
  std::vector<char*> envp;
  // The pointers refer into the strings of environment, so that vector must not change from here
  // on; the same goes for args and raw.
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> raw;
  for (auto& arg : args) raw.push_back(arg.data());
  raw.push_back(nullptr);

  int out[2] = {-1, -1};
  // O_CLOEXEC keeps both pipe ends out of programs started later. A stray copy of the write end
  // would keep the reader from ever seeing the end of the output. The copy that dup2 makes as
  // descriptor 1 does not inherit the flag and survives the exec.
  if (stdout_read != nullptr) require(::pipe2(out, O_CLOEXEC) == 0, "pipe");
  const pid_t pid = ::fork();
  require(pid >= 0, "fork");
  // execvpe returns only on failure. The child then leaves through _exit, with the shell's code
  // for a command not found, so it neither runs on into the test nor flushes buffers copied from
  // the parent.
  if (pid == 0) {
    if (stdout_read != nullptr) ::dup2(out[1], 1);
    const int null_fd = ::open("/dev/null", O_RDONLY);
    ::dup2(null_fd, 0);
    if (quiet) {
      const int null_out = ::open("/dev/null", O_WRONLY);
      ::dup2(null_out, 2);
    }
    ::execvpe(raw[0], raw.data(), envp.data());
    ::_exit(127);
  }
  // The parent must drop its own write end, or its reads would never reach the end of the output.
  // The caller owns the read end and has to close it.
  if (stdout_read != nullptr) {
    ::close(out[1]);
    *stdout_read = out[0];
  }
  return pid;
}

std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  while (true) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    // A signal may interrupt the read without any data being lost, so it is tried again. Other
    // errors end the loop like the end of the output, and the text so far is returned.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  return text;
}

// Starts a Node.js script that prints "listening <port>" once ready; returns the port.
int start_listening_script(const std::filesystem::path& script, const std::vector<std::string>& extra_env, pid_t& pid) {
  int out = -1;
  pid = spawn({"node", script.string()}, extra_env, &out);
  // The read blocks until the first line is complete. If the script dies early, the read returns 0
  // and the partial line goes into the error message.
  std::string line;
  char c;
  while (::read(out, &c, 1) == 1 && c != '\n') line.push_back(c);
  ::close(out);
  require(line.starts_with("listening "), script.filename().string() + " did not start: " + line);
  // The prefix "listening " has 10 characters, so "listening 40123" gives 40123.
  return std::stoi(line.substr(10));
}

void end_process(pid_t pid) {
  // The pid is -1 until a script has been started, and kill with -1 would signal every process the
  // user may reach. Waiting after the signal reaps the child, so it is gone when the fixture is.
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

std::vector<nlohmann::json> read_json_lines(const std::filesystem::path& path) {
  std::vector<nlohmann::json> entries;
  // A file that does not exist yet yields no lines, so a journal nobody has written to reads as
  // empty. A line that is not valid JSON throws.
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line)) entries.push_back(nlohmann::json::parse(line));
  return entries;
}

}  // namespace

std::filesystem::path source_dir() { return CORVANE_SOURCE_DIR; }

ScopedEnvironment::ScopedEnvironment(const std::map<std::string, std::optional<std::string>>& values) {
  for (const auto& [name, value] : values) {
    const char* old = std::getenv(name.c_str());
    // The old value is copied before setenv runs, which may overwrite what getenv returned.
    // nullopt records that the variable was unset, which differs from being empty.
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
  }
}

// Puts back the values found at construction, so overlapping instances have to end in reverse
// order of their creation.
ScopedEnvironment::~ScopedEnvironment() {
  for (const auto& [name, value] : saved_) {
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
  }
}

// root() can be used here because dir_ is declared before environment_ and so already exists.
// Destruction runs the other way: the variables are restored before the folder object goes.
IsolatedHome::IsolatedHome()
    : environment_({{"HOME", root().string()},
                    {"XDG_DATA_HOME", data_home().string()},
                    {"XDG_CONFIG_HOME", (root() / "config").string()},
                    {"XDG_CACHE_HOME", cache_home().string()},
                    {"XDG_RUNTIME_DIR", (root() / "runtime").string()}}) {}

CommandResult run_command(const std::vector<std::string>& argv, bool quiet) {
  int out = -1;
  const pid_t pid = spawn(argv, {}, &out, quiet);
  CommandResult result;
  // The output is read to its end before waiting. A child that fills the pipe blocks until someone
  // reads, so waiting first could hang both sides.
  result.output = read_all(out);
  ::close(out);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // The exit status has a meaning only after a normal exit; a child ended by a signal is reported
  // as -1.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  require(static_cast<bool>(file), "cannot read " + path.string());
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  require(static_cast<bool>(file), "cannot write " + path.string());
}

TestPki::TestPki(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  // The tool's name is put in front, so args[1] in the message is the subcommand, such as req.
  auto openssl = [](std::vector<std::string> args) {
    args.insert(args.begin(), "openssl");
    const auto result = run_command(args, /*quiet=*/true);
    require(result.exit_code == 0, "openssl " + args[1] + " failed");
  };
  const auto extensions = folder / "server.ext";
  write_file(extensions, "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
  // Makes a CA of its own for each name, then a server key with a signing request, then the
  // certificate signed by that CA. Both pairs are built alike, so only the issuer decides whether
  // a client accepts the server.
  auto make_pair = [&](const std::string& name, std::filesystem::path& cert, std::filesystem::path& key,
                       std::filesystem::path* ca_out) {
    const auto ca_key = folder / (name + "-ca.key");
    const auto ca_pem = folder / (name + "-ca.pem");
    openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
             ca_key.string(), "-out", ca_pem.string(), "-days", "2", "-subj", "/CN=Corvane " + name + " CA", "-addext",
             "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
    key = folder / (name + "-server.key");
    const auto csr = folder / (name + "-server.csr");
    cert = folder / (name + "-server.pem");
    openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key.string(),
             "-out", csr.string(), "-subj", "/CN=127.0.0.1"});
    // openssl x509 does not take extensions over from the request by default, so they come from
    // the extension file.
    openssl({"x509", "-req", "-in", csr.string(), "-CA", ca_pem.string(), "-CAkey", ca_key.string(), "-CAcreateserial",
             "-out", cert.string(), "-days", "2", "-extfile", extensions.string()});
    if (ca_out != nullptr) *ca_out = ca_pem;
  };
  make_pair("test", server_cert, server_key, &ca_cert);
  // The path of this CA is not handed out, so no fixture puts it into its settings.
  make_pair("rogue", rogue_cert, rogue_key, nullptr);
}

Ed25519Key::Ed25519Key() {
  // Must start as null, which makes EVP_PKEY_keygen allocate the key. The object owns it until the
  // destructor.
  EVP_PKEY* key = nullptr;
  EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
  require(context != nullptr && EVP_PKEY_keygen_init(context) == 1 && EVP_PKEY_keygen(context, &key) == 1,
          "ed25519 keygen");
  EVP_PKEY_CTX_free(context);
  key_ = key;
}

Ed25519Key::~Ed25519Key() { EVP_PKEY_free(static_cast<EVP_PKEY*>(key_)); }

std::string Ed25519Key::spki_base64() const {
  unsigned char* der = nullptr;
  // With der null, i2d_PUBKEY allocates the buffer itself, which is why it is released with
  // OPENSSL_free. An Ed25519 key takes 12 bytes of header and 32 of key, 44 in all.
  const int length = i2d_PUBKEY(static_cast<EVP_PKEY*>(key_), &der);
  require(length == 44, "spki length");
  std::vector<std::uint8_t> bytes(der, der + length);
  OPENSSL_free(der);
  return base64_encode(bytes);
}

std::string Ed25519Key::private_pem() const {
  BIO* bio = BIO_new(BIO_s_mem());
  // No cipher is given, so the PEM is unencrypted and the signing helper needs no pass phrase.
  require(PEM_write_bio_PrivateKey(bio, static_cast<EVP_PKEY*>(key_), nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "pem");
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio, &data);
  // data points into memory owned by the BIO, so the text is copied before BIO_free.
  std::string pem(data, static_cast<size_t>(length));
  BIO_free(bio);
  return pem;
}

std::vector<std::uint8_t> Ed25519Key::sign(std::string_view message) const {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  // Ed25519 does its own hashing, so the digest argument has to be null and the message is signed
  // in one call.
  require(EVP_DigestSignInit(context, nullptr, nullptr, nullptr, static_cast<EVP_PKEY*>(key_)) == 1, "sign init");
  std::vector<std::uint8_t> signature(64);
  // EVP_DigestSign reads the room available from length and writes back the size used; an Ed25519
  // signature has 64 bytes.
  size_t length = signature.size();
  require(EVP_DigestSign(context, signature.data(), &length, reinterpret_cast<const unsigned char*>(message.data()),
                         message.size()) == 1,
          "sign");
  EVP_MD_CTX_free(context);
  return signature;
}

std::string signed_envelope(const Ed25519Key& key, const std::optional<std::string>& key_id, const std::string& payload,
                            const std::string& context) {
  nlohmann::ordered_json envelope;
  envelope["payload"] = payload;
  // Signs the raw payload, while dump() escapes it in the envelope, so a verifier has to unescape
  // the payload first. Without a key id the key is left out, not written as null.
  envelope["signature"] = base64_encode(key.sign(context + payload));
  if (key_id) envelope["keyId"] = *key_id;
  return envelope.dump();
}

nlohmann::ordered_json good_manifest(std::uint64_t sequence, const std::string& version, const std::string& channel) {
  nlohmann::ordered_json manifest;
  manifest["schemaVersion"] = 1;
  manifest["sequence"] = sequence;
  manifest["app"] = "corvane";
  manifest["channel"] = channel;
  manifest["version"] = version;
  manifest["minSupported"] = nullptr;
  manifest["releaseNotes"] = "Fixes";
  manifest["isCritical"] = false;
  // A list of name and value pairs becomes a JSON object. Digest and size have the right form but
  // describe no real file.
  manifest["artifacts"] = {
      {"linux", {{"file", "corvane-setup.run"}, {"sha256", std::string(64, 'a')}, {"size", 1}}},
  };
  return manifest;
}

std::string pattern_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  // The middle term changes every 256 bytes; without it the pattern would repeat with that period
  // and a misplaced block could go unnoticed. Byte 0 is 3, byte 1 is 134, byte 2 is 265 - 256 = 9,
  // and byte 256 is 10 instead of 3 again.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + (i >> 8) * 7 + 3) & 0xff);
  return bytes;
}

std::string sha256_hex(std::string_view bytes) { return to_lower_hex(sha256(bytes)); }

StandinUpdateServer::StandinUpdateServer(const std::filesystem::path& folder, bool rogue_certificate)
    : folder_(folder), pki_(folder / "pki") {
  // Writes the initial script, with no routes, before the server starts, so the file its
  // environment names already exists.
  script(script_);
  port_ = start_listening_script(
      source_dir() / "standins/update-server/server.js",
      {"UPDATE_SERVER_CERT=" + (rogue_certificate ? pki_.rogue_cert : pki_.server_cert).string(),
       "UPDATE_SERVER_KEY=" + (rogue_certificate ? pki_.rogue_key : pki_.server_key).string(),
       "UPDATE_SERVER_SCRIPT=" + (folder_ / "script.json").string(),
       "UPDATE_SERVER_JOURNAL=" + (folder_ / "journal.jsonl").string(),
       "CORVANE_PARENT_PID=" + std::to_string(::getpid())},
      pid_);
}

StandinUpdateServer::~StandinUpdateServer() { end_process(pid_); }

UpdaterSettings StandinUpdateServer::settings_trusting(const Ed25519Key& key, const std::string& key_id) const {
  // The CA is the good one even when the server was started with the rogue certificate, so a
  // client with these settings has no reason to accept that server.
  return UpdaterSettings{base_url(), {TrustedUpdateKey{key_id, key.spki_base64()}}, kTestContext, pki_.ca_cert.string()};
}

void StandinUpdateServer::script(const nlohmann::json& script) {
  script_ = script;
  const auto temporary = folder_ / "script.json.new";
  write_file(temporary, script.dump());
  // The rename replaces the old file in one step, so a server reading at that moment gets the old
  // script or the new one, not half of one.
  std::filesystem::rename(temporary, folder_ / "script.json");
}

void StandinUpdateServer::serve_manifest(const std::string& body, const std::string& channel, int status) {
  // Starts from a copy of the current script, so other routes stay, and a second call for the same
  // channel replaces its answer.
  nlohmann::json next = script_;
  next["routes"][manifest_target(channel)] = {{"status", status}, {"body", body}};
  script(next);
}

std::vector<nlohmann::json> StandinUpdateServer::journal() const { return read_json_lines(folder_ / "journal.jsonl"); }

std::filesystem::path StandinUpdateServer::key_file_for(const Ed25519Key& key) {
  // The key's address names the file, so keys alive at the same time do not overwrite each other.
  // The content is written on each call, which covers an address used again.
  const auto path = folder_ / ("signing-" + std::to_string(reinterpret_cast<std::uintptr_t>(&key)) + ".pem");
  write_file(path, key.private_pem());
  return path;
}

ConnectProxy::ConnectProxy(const std::filesystem::path& folder) : journal_(folder / "proxy-journal.jsonl") {
  std::filesystem::create_directories(folder);
  const int port = start_listening_script(
      source_dir() / "tests/updater/connect_proxy.js",
      {"PROXY_JOURNAL=" + journal_.string(), "CORVANE_PARENT_PID=" + std::to_string(::getpid())}, pid_);
  const std::string address = "http://127.0.0.1:" + std::to_string(port);
  // Set only after the script has reported its port. Both spellings are covered because programs
  // differ in which one they read.
  environment_.emplace(std::map<std::string, std::optional<std::string>>{{"https_proxy", address},
                                                                         {"HTTPS_PROXY", address},
                                                                         {"all_proxy", std::nullopt},
                                                                         {"ALL_PROXY", std::nullopt},
                                                                         {"no_proxy", std::nullopt},
                                                                         {"NO_PROXY", std::nullopt}});
}

ConnectProxy::~ConnectProxy() {
  // The variables go back first, so no request is sent to a proxy that has already ended.
  environment_.reset();
  end_process(pid_);
}

std::vector<std::string> ConnectProxy::tunnels() const {
  std::vector<std::string> targets;
  for (const auto& entry : read_json_lines(journal_)) {
    if (entry["method"] == "CONNECT") targets.push_back(entry["target"].get<std::string>());
  }
  return targets;
}

}  // namespace corvane::testing
