#pragma once
// The stand-in services as real node processes for the local API tests, their journals,
// and a plain HTTP helper for talking to them directly.
#include <nlohmann/json.hpp>

#include "support/temp_folder.hpp"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane::testing {

using Environment = std::map<std::string, std::string>;

// `node standins/<script> args...` with the test's environment plus `extra` (which sets
// CORVANE_PARENT_PID to this process unless it names another). Ended in the destructor.
class StandinProcess {
 public:
  StandinProcess(const std::string& script, std::vector<std::string> args, Environment extra,
                 const std::filesystem::path& folder, bool wait_until_listening = true);
  ~StandinProcess();
  StandinProcess(const StandinProcess&) = delete;
  StandinProcess& operator=(const StandinProcess&) = delete;

  pid_t pid() const { return pid_; }
  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The exit code once the process has ended within `limit`; nullopt while it runs.
  std::optional<int> wait_for_exit(std::chrono::milliseconds limit);
  std::string standard_error() const;

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  bool reaped_ = false;
  int exit_code_ = -1;
  std::filesystem::path stderr_path_;
};

// Every line of a journal file, optionally only those of one service and event.
std::vector<nlohmann::json> read_journal(const std::filesystem::path& file, const std::string& service = "",
                                         const std::string& event = "");

void write_text(const std::filesystem::path& path, const std::string& text);
std::string sha256_hex(const std::string& text);

struct HttpReply {
  long status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};
// One request without proxy or redirects; throws on a transport failure.
HttpReply http_request(const std::string& method, const std::string& url, const std::vector<std::string>& headers = {},
                       const std::string& body = "");

}  // namespace corvane::testing
