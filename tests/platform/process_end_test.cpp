/*
 * Forks a child that calls end_process while it has buffered output, a static object, an exit
 * handler and a running thread, and collects through a pipe what the child writes. The buffered
 * text must arrive, the markers of the destructor and the handler must not, and the exit code must
 * be the one passed in.
 */
#include "platform/process_end.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

using namespace corvane;

namespace {

int marker_fd = -1;

// Stands for the static destructors and exit handlers that would tear down what another
// thread is still using.
struct Torn {
  ~Torn() { (void)!::write(marker_fd, "destroyed", 9); }
};

}  // namespace

TEST(EndProcess, FlushesOutputThenEndsWithoutRunningDestructorsUnderLiveThreads) {
  int output[2];
  ASSERT_EQ(::pipe(output), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(output[1], STDOUT_FILENO);
    ::dup2(output[1], STDERR_FILENO);
    marker_fd = output[1];
    // Constructed in the child's branch, so the test process itself has no Torn to destroy.
    static Torn torn;
    std::atexit([] { (void)!::write(marker_fd, "atexit", 6); });
    std::thread([] {
      while (true) std::this_thread::yield();
    }).detach();
    std::cout << "buffered out;";  // no flush, no newline
    std::printf("buffered printf;");
    std::cerr << "err";
    end_process(7);
  }
  ::close(output[1]);
  std::string seen;
  char buffer[256];
  ssize_t got;
  while ((got = ::read(output[0], buffer, sizeof buffer)) > 0) seen.append(buffer, static_cast<size_t>(got));
  ::close(output[0]);
  // The loop above ends once no write end of the pipe is open, which is why the parent closes its
  // own copy before reading.
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
  EXPECT_NE(seen.find("buffered out;"), std::string::npos) << seen;
  EXPECT_NE(seen.find("buffered printf;"), std::string::npos) << seen;
  EXPECT_NE(seen.find("err"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("destroyed"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("atexit"), std::string::npos) << seen;
}
