/*
 * Checks the wait for the Pellwick engine's port, with a loopback listener playing the engine. An
 * environment variable names the port; the wait runs first against an open listener with a short
 * limit, then against a closed one with a long limit.
 */
#include "main/commands/database_switch.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace corvane;
using namespace std::chrono;

namespace {

// A loopback listener on a port the system chose; port 0 when it cannot listen.
struct Listener {
  int fd = -1;
  std::uint16_t port = 0;
  Listener() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The zeroed address asks for port 0, and getsockname then fills in the port the system
    // picked.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    port = ntohs(address.sin_port);
  }
  ~Listener() { close(); }
  void close() {
    if (fd >= 0) ::close(fd);
    // Without the reset, the destructor would close the same number again after a test had closed
    // it.
    fd = -1;
  }
};

}  // namespace

TEST(DatabaseSwitch, EnginePortWaitNamesItsLimitOrEndsOnceThePortIsFree) {
  Listener engine;
  ASSERT_NE(engine.port, 0);
  ::setenv("PELLWICK_ENGINE_PORT", std::to_string(engine.port).c_str(), 1);

  ::testing::internal::CaptureStderr();
  wait_for_engine_port_free(300ms);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[corvane] the Pellwick port is still in use after 300 ms; restarting anyway\n");

  engine.close();
  ::testing::internal::CaptureStderr();
  const auto started = steady_clock::now();
  wait_for_engine_port_free(30s);
  // Returning well inside the 30 s limit shows that the free port ended the wait.
  EXPECT_LT(steady_clock::now() - started, 10s);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ::unsetenv("PELLWICK_ENGINE_PORT");
}
