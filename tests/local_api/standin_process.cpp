/*
 * Runs a node script as a child process, learns its port from the first line it prints, and ends
 * it together with its process group. The constructor forks and reads a pipe until that line is
 * complete; wait_for_exit and the destructor share reaped_, so the child's status is collected
 * once. The free functions serve the tests around such a process: they read its journal, replace a
 * file in one step and send an HTTP request through libcurl, whose callbacks fill the HttpReply.
 */
#include "standin_process.hpp"

#include "platform/crypto.hpp"
#include "support/process_tree.hpp"

#include <curl/curl.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace corvane::testing {
namespace {

void require(bool condition, const std::string& what) {
  if (!condition) throw std::runtime_error(what);
}

std::filesystem::path standins_dir() { return std::filesystem::path(CORVANE_SOURCE_DIR) / "standins"; }

}  // namespace

StandinProcess::StandinProcess(const std::string& script, std::vector<std::string> args, Environment extra,
                               const std::filesystem::path& folder, bool wait_until_listening) {
  // try_emplace keeps a parent pid the caller has set, which lets a test tie the child to some
  // other process.
  extra.try_emplace("CORVANE_PARENT_PID", std::to_string(::getpid()));
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    const auto name = text.substr(0, text.find('='));
    // An inherited variable that extra also names is dropped here, so the child sees a single
    // entry for it, with the value from extra.
    if (!extra.contains(name)) environment.push_back(text);
  }
  for (const auto& [name, value] : extra) environment.push_back(name + "=" + value);
  // These pointers lead into the strings of environment, so that vector must not change between
  // here and the exec. All of this is built before the fork, which leaves the child little more
  // than system calls to make.
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  std::vector<std::string> argv = {"node", (standins_dir() / script).string()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  for (auto& arg : argv) raw.push_back(arg.data());
  raw.push_back(nullptr);

  // Numbers the stderr files, so two runs of one script in the same folder do not overwrite each
  // other's output.
  static int counter = 0;
  stderr_path_ = folder / (script + "." + std::to_string(++counter) + ".stderr");
  int out[2];
  // Close-on-exec keeps both pipe ends out of the node process; the copy that dup2 makes as
  // descriptor 1 does not inherit the flag and stays open.
  require(::pipe2(out, O_CLOEXEC) == 0, "pipe");
  pid_ = ::fork();
  require(pid_ >= 0, "fork");
  if (pid_ == 0) {
    ::setpgid(0, 0);  // its own group, so the destructor ends whatever it starts too
    ::dup2(out[1], 1);
    // A file rather than a second pipe: the child cannot block on it when nobody reads, and the
    // text can still be read after the child has ended.
    const int err = ::open(stderr_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err >= 0) ::dup2(err, 2);
    const int null_fd = ::open("/dev/null", O_RDONLY);
    ::dup2(null_fd, 0);
    ::execvpe(raw[0], raw.data(), envp.data());
    ::_exit(127);
  }
  ::close(out[1]);
  // The parent has closed its write end by now, so a child that dies early gives end of file at
  // once instead of using up the 15 seconds.
  if (wait_until_listening) {
    std::string seen;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (seen.find('\n') == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      pollfd waiting{out[0], POLLIN, 0};
      // The time left is computed afresh on each pass. It is tested before the call because poll
      // takes a negative timeout as no limit at all.
      if (left.count() <= 0 || ::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) break;
      char buffer[256];
      const ssize_t got = ::read(out[0], buffer, sizeof buffer);
      if (got <= 0) break;
      seen.append(buffer, static_cast<size_t>(got));
    }
    // For "listening 43125\n" the prefix is 10 characters long and atoi stops at the newline,
    // giving 43125. Any other first line leaves port_ at 0.
    if (seen.rfind("listening ", 0) == 0) port_ = std::atoi(seen.c_str() + 10);
  }
  ::close(out[0]);
  // Timeout, early end and an unexpected first line all arrive here with port_ still 0; the
  // child's stderr goes into the message to tell them apart.
  if (wait_until_listening && port_ <= 0) {
    const std::string detail = standard_error();
    throw std::runtime_error(script + " stand-in did not start listening: " + detail);
  }
}

StandinProcess::~StandinProcess() {
  if (pid_ <= 0) return;
  if (!reaped_) {
    ::kill(pid_, SIGTERM);
    if (!wait_for_exit(std::chrono::seconds(3))) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
      reaped_ = true;
    }
  }
  // Needed even when the child has already been reaped, since processes it started may outlive it.
  // The child made itself group leader, so its pid is also the group id.
  end_process_group(pid_);
}

// Polls every 20 ms without blocking. Once the child is reaped the stored code is returned at
// once, and waitpid is not called again for a pid the system may have reused.
std::optional<int> StandinProcess::wait_for_exit(std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!reaped_) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      reaped_ = true;
      // Death by signal follows the shell convention: SIGKILL, number 9, gives 137.
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (std::chrono::steady_clock::now() >= until) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return exit_code_;
}

std::string StandinProcess::standard_error() const {
  std::ifstream in(stderr_path_);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A file that does not exist yet gives an empty result, so tests can poll before the first entry
// is written. A non-empty line that is not JSON throws.
std::vector<nlohmann::json> read_journal(const std::filesystem::path& file, const std::string& service,
                                         const std::string& event) {
  std::vector<nlohmann::json> entries;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    auto entry = nlohmann::json::parse(line);
    if (!service.empty() && entry.value("service", "") != service) continue;
    if (!event.empty() && entry.value("event", "") != event) continue;
    entries.push_back(std::move(entry));
  }
  return entries;
}

void write_text(const std::filesystem::path& path, const std::string& text) {
  const auto temporary = path.string() + ".tmp";
  {
    // The inner block closes the stream, and so flushes it, before the rename.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    require(static_cast<bool>(out), "cannot write " + temporary);
  }
  std::filesystem::rename(temporary, path);  // the stand-in never reads half a script
}

std::string sha256_hex(const std::string& text) { return to_lower_hex(corvane::sha256(std::string_view(text))); }

namespace {
// libcurl may deliver a body in several pieces, hence the append. Returning a different count than
// it passed in would abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}
// Called once per header line. The status line "HTTP/1.1 200 OK" and the closing blank line have
// no colon and are skipped; a repeated name keeps its last value.
size_t collect_header(char* data, size_t size, size_t count, void* user) {
  auto* headers = static_cast<std::map<std::string, std::string>*>(user);
  std::string line(data, size * count);
  const auto colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ')) value.erase(0, 1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
    (*headers)[name] = value;
  }
  return size * count;
}
}  // namespace

HttpReply http_request(const std::string& method, const std::string& url, const std::vector<std::string>& headers,
                       const std::string& body) {
  CURL* curl = curl_easy_init();
  require(curl != nullptr, "curl_easy_init");
  HttpReply reply;
  curl_slist* list = nullptr;
  for (const auto& header : headers) list = curl_slist_append(list, header.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  // Without this libcurl would shorten "/../secret.txt" to "/secret.txt" before sending, and the
  // path traversal tests would prove nothing.
  curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 5000L);
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  // A custom method changes just the word sent; without NOBODY libcurl would wait for a body that
  // a HEAD reply does not carry.
  if (method == "HEAD") curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  if (!body.empty()) {
    // This option alone would turn the request into a POST, but the custom method above wins, so a
    // GET can carry a body too. libcurl does not copy the text; body outlives the call.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, collect_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.headers);
  const CURLcode code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  curl_slist_free_all(list);
  curl_easy_cleanup(curl);
  // Checked after the cleanup, so a throw leaks neither the handle nor the list.
  require(code == CURLE_OK, method + " " + url + ": " + curl_easy_strerror(code));
  return reply;
}

}  // namespace corvane::testing
