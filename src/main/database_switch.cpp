/*
 * Restarts the application after a database switch. switch_database_command starts
 * relaunch_after_database_switch on its own thread, and begin_relaunch keeps a second one from
 * starting beside it. That thread removes the endpoint record, stops the services, waits for the
 * engine port and only then spawns the same program, with its own pid in the wait variable. The
 * process then ends with 0, or with 1 when the spawn failed.
 */
#include "main/database_switch.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <thread>

#include "lumvale_paths/endpoint_records.hpp"
#include "main/api_config.hpp"
#include "main/local_api_client.hpp"
#include "main/relaunch_progress.hpp"
#include "main/relaunch_wait.hpp"
#include "main/startup_sequence.hpp"
#include "platform/env.hpp"
#include "platform/fatal_error.hpp"
#include "platform/known_folders.hpp"
#include "platform/process_end.hpp"

extern char** environ;

namespace corvane {

std::uint16_t pellwick_engine_port() {
  if (auto text = read_env_trimmed("PELLWICK_ENGINE_PORT")) {
    if (auto port = parse_port(*text); port && *port > 0) return *port;
  }
  return 8767;
}

bool probe_loopback_port(std::uint16_t port, std::chrono::milliseconds within) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  // A non-blocking connect usually reports EINPROGRESS. poll then waits for the socket to become
  // writable, which also happens on a refused connection, so SO_ERROR decides whether it really
  // connected.
  if (!connected && errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, static_cast<int>(within.count())) == 1) {
      int error = 0;
      socklen_t length = sizeof error;
      connected = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
  }
  ::close(fd);
  return connected;
}

void wait_for_engine_port_free(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The probe comes before the deadline test, so a free port is noticed even with a limit of zero.
  while (probe_loopback_port(pellwick_engine_port())) {
    if (std::chrono::steady_clock::now() >= deadline) {
      std::cerr << "[corvane] the Pellwick port is still in use after 20 s; restarting anyway" << std::endl;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

namespace {

// The program with no arguments and our environment plus the wait variable.
Status start_replacement(const std::filesystem::path& program) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    // An inherited wait variable is dropped first; with two entries of the same name the child
    // could read the older pid.
    if (std::string_view(*entry).starts_with(std::string(kRelaunchWaitVariable) + "=")) continue;
    environment.emplace_back(*entry);
  }
  environment.push_back(std::string(kRelaunchWaitVariable) + "=" + std::to_string(::getpid()));
  std::vector<char*> envp;
  // envp points into these strings, so environment must be complete before this loop: a later
  // push_back could move them and leave the pointers dangling.
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string path = program.string();
  char* argv[] = {path.data(), nullptr};
  pid_t pid = 0;
  const int error = ::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, envp.data());
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (error != 0) return fail(std::strerror(error));
  return {};
}

}  // namespace

void relaunch_after_database_switch(fw::App app, std::filesystem::path program) {
  remove_endpoint_record("corvane");
  // The engine supervisor arrives later; nothing of ours holds the engine yet.
  drain_and_quit(app, false);
  stop_provider_services(app);
  stop_all_sidecars(app);
  wait_for_engine_port_free();
  if (auto started = start_replacement(program); started) {
    // The replacement polls for this pid, so it goes on only when this process ends or its own
    // limit passes.
    end_process(0);
  } else {
    std::cerr << "[corvane] could not start the replacement after the database switch: " << started.error() << std::endl;
    // An exit requested meanwhile is waiting for us, and everything its path does is done.
    if (relaunch_failed()) end_process(1);
    app.request_exit(1);
  }
  // The exit request ends the process from the main thread.
  while (true) std::this_thread::sleep_for(std::chrono::hours(1));
}

void switch_database_command(fw::App& app, fw::InvokeMessage& message) {
  auto program = current_executable();
  if (!program) {
    return message.responder->reject("could not find the app to restart: " + program.error());
  }
  // A second switch while the first restarts the app joins it rather than start another.
  if (begin_relaunch()) {
    try {
      // The lambda copies app and the path because the thread is detached and can outlive this
      // command's references.
      GuardedThread("relaunch", [app, path = *program] { relaunch_after_database_switch(app, path); }, 2 * 1024 * 1024)
          .detach();
    } catch (...) {
      (void)relaunch_failed();  // no relaunch runs, so no exit may wait for one
      throw;
    }
  }
  // The first request and one that joins it get the same answer, which means the restart is under
  // way, not finished.
  message.responder->resolve(nullptr);
}

}  // namespace corvane
