/*
 * Drives the claim that decides which launch of an application becomes its one running instance.
 * Tests that claim do so in a folder of their own, where a lock file and a socket live: the launch
 * that gets the lock receives a guard and listens, and a later claim on the same folder hands its
 * argument over, is refused, or waits for a named predecessor to let go of the lock. A guard keeps
 * the claim until it is destroyed, so it has to stay in scope while a second launch is tried.
 * Received launches cross from the listener to the test through promises and atomic counters.
 */
#include "framework/single_instance.hpp"

#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <cstring>

using namespace corvane::fw;
namespace fs = std::filesystem;

namespace {

fs::path fresh_folder() {
  auto path = fs::temp_directory_path() /
              ("corvane-si-" + std::to_string(::getpid()) + "-" + std::to_string(std::rand()));
  fs::remove_all(path);
  return path;
}

// Speaks to the socket directly, without the client's encoder, so that text the encoder would not
// produce can be sent. Shutting down the write side marks the end of the message, which is the
// only sign the listener gets when there are no bytes.
bool send_raw(const fs::path& socket_path, const std::string& bytes) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
  (void)!::write(fd, bytes.data(), bytes.size());
  ::shutdown(fd, SHUT_WR);
  char buffer[16];
  (void)!::read(fd, buffer, sizeof buffer);
  ::close(fd);
  return true;
}

// For the guards that are sent no malformed message.
void ignore_malformed(const std::string&) {}

}  // namespace

TEST(SingleInstance, SecondLaunchHandsOnlyItsFirstArgumentToTheFirst) {
  const auto folder = fresh_folder();
  auto first = claim_single_instance(folder, "Corvane", SecondLaunch{});
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(first->guard);
  std::promise<SecondLaunch> received;
  first->guard->listen([&](SecondLaunch launch) { received.set_value(std::move(launch)); }, ignore_malformed);

  const auto launch = second_launch_of({"corvane", "corvane://auth/callback?code=1", "x y"});
  EXPECT_EQ(launch.argument, "corvane://auth/callback?code=1");
  EXPECT_EQ(second_launch_of({"corvane"}).argument, std::nullopt);
  auto second = claim_single_instance(folder, "Corvane", launch);
  ASSERT_TRUE(second) << second.error();
  EXPECT_TRUE(second->handed_over);
  EXPECT_FALSE(second->guard);
  EXPECT_EQ(received.get_future().get().argument, "corvane://auth/callback?code=1");
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  fs::remove_all(folder);
}

TEST(SingleInstance, AnArgumentUpTo1MiBIsHandedOverAndALongerOneIsRefusedAtOnce) {
  const auto folder = fresh_folder();
  auto first = claim_single_instance(folder, "Corvane", SecondLaunch{});
  ASSERT_TRUE(first && first->guard);
  std::promise<SecondLaunch> received;
  std::atomic<int> handed{0};
  first->guard->listen(
      [&](SecondLaunch launch) {
        // A promise accepts one value and throws on a second, so only the first hand-over sets it;
        // the counter shows whether more came.
        if (handed++ == 0) received.set_value(std::move(launch));
      },
      ignore_malformed);

  // Every byte a control character, so the message is as long as JSON makes it.
  const std::string largest(kMaxHandedOverArgument, '\x01');
  auto fits = claim_single_instance(folder, "Corvane", SecondLaunch{largest});
  ASSERT_TRUE(fits) << fits.error();
  EXPECT_TRUE(fits->handed_over);
  EXPECT_EQ(received.get_future().get().argument, largest);

  const auto started = std::chrono::steady_clock::now();
  // One byte over the limit. The refusal is a normal result with its text in `refused`, and with
  // neither guard nor hand-over, so a caller has to look at all three.
  auto refused = claim_single_instance(folder, "Corvane", SecondLaunch{largest + "x"});
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  ASSERT_TRUE(refused) << refused.error();
  EXPECT_FALSE(refused->handed_over);
  EXPECT_FALSE(refused->guard);
  EXPECT_EQ(refused->refused,
            "Corvane is already running, and this launch's argument (1048577 bytes) is longer than "
            "the 1 MiB that can be handed to it. Nothing was handed over.");
  EXPECT_EQ(handed.load(), 1);
  fs::remove_all(folder);
}

TEST(SingleInstance, MalformedMessagesAreIgnoredAndTheInstanceKeepsListening) {
  const auto folder = fresh_folder();
  auto first = claim_single_instance(folder, "Corvane", SecondLaunch{});
  ASSERT_TRUE(first && first->guard);
  std::promise<SecondLaunch> received;
  std::atomic<int> malformed{0};
  first->guard->listen([&](SecondLaunch launch) { received.set_value(std::move(launch)); },
                       [&](const std::string&) { ++malformed; });

  // These fail at different points: no text, no JSON, not an object, an argument of the wrong type
  // twice, and an object without the expected key.
  for (const char* junk :
       {"", "not json", "[1,2]", R"({"argument":7})", R"({"argument":["a"]})", R"({"argv":["a"]})"}) {
    EXPECT_TRUE(send_raw(folder / "instance.sock", junk)) << junk;
  }
  auto second = claim_single_instance(folder, "Corvane", SecondLaunch{"--minimized"});
  ASSERT_TRUE(second && second->handed_over);
  EXPECT_EQ(received.get_future().get().argument, "--minimized");
  EXPECT_EQ(malformed.load(), 6);
  fs::remove_all(folder);
}

TEST(SingleInstance, StaleSocketFromACrashDoesNotBlockTheNextStart) {
  const auto folder = fresh_folder();
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::owner_all);
  {
    // A socket file left behind with nobody listening and nobody holding the lock.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, (folder / "instance.sock").c_str(), sizeof address.sun_path - 1);
    // Closing a bound Unix socket leaves its file behind, and a new bind to that path fails with
    // EADDRINUSE while the file exists. The claim below gets a guard all the same.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  auto claim = claim_single_instance(folder, "Corvane", SecondLaunch{});
  ASSERT_TRUE(claim) << claim.error();
  EXPECT_TRUE(claim->guard);
  fs::remove_all(folder);
}

TEST(SingleInstance, MessagesRoundTripAndRejectWrongShapes) {
  auto decoded = decode_second_launch(encode_second_launch({"b\"c"}));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->argument, "b\"c");
  auto none = decode_second_launch(encode_second_launch({}));
  ASSERT_TRUE(none);
  EXPECT_EQ(none->argument, std::nullopt);
  // An argument that is not UTF-8 still arrives, with the bad bytes replaced.
  auto replaced = decode_second_launch(encode_second_launch({"x\xFFy"}));
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->argument, "x\xEF\xBF\xBDy");
  EXPECT_FALSE(decode_second_launch(R"({"argument":7})"));
  // A launch with no argument round-trips above, yet an empty object is refused, so the encoder
  // has to mark the absence explicitly.
  EXPECT_FALSE(decode_second_launch(R"({})"));
}

namespace {

// A process that runs until it is killed, standing in for an instance that is ending.
struct RunningProcess {
  pid_t pid = ::fork();
  RunningProcess() {
    // The member initialiser has already forked, so both processes get here. The child stays in
    // this loop and never returns into the test, where it would run the same assertions a second
    // time.
    if (pid == 0) {
      while (true) ::pause();
    }
  }
  ~RunningProcess() {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
};

}  // namespace

TEST(SingleInstance, ARelaunchWaitsForThePredecessorsLockInsteadOfHandingOverToIt) {
  const auto folder = fresh_folder();
  // Forked before the claim, so the child holds no copy of the descriptors the claim opens. A
  // flock stays in force while a copy of its descriptor is open and nobody unlocks it.
  RunningProcess predecessor;
  auto first = claim_single_instance(folder, "Corvane", SecondLaunch{});
  ASSERT_TRUE(first && first->guard);
  std::atomic<int> handed_to_first{0};
  first->guard->listen([&](SecondLaunch) { ++handed_to_first; }, ignore_malformed);

  // While the predecessor runs and holds the lock, the relaunch waits; once the lock is
  // free it becomes the instance.
  auto relaunch = std::async(std::launch::async, [&] {
    return claim_single_instance(folder, "Corvane", SecondLaunch{},
                                 Predecessor{static_cast<std::uint32_t>(predecessor.pid), std::chrono::seconds(20)});
  });
  EXPECT_EQ(relaunch.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);
  first->guard.reset();
  auto claimed = relaunch.get();
  ASSERT_TRUE(claimed) << claimed.error();
  EXPECT_TRUE(claimed->guard);
  EXPECT_FALSE(claimed->handed_over);
  EXPECT_EQ(handed_to_first.load(), 0);

  // A predecessor that keeps the lock past the wait gives a clear error.
  const auto started = std::chrono::steady_clock::now();
  // The lock is now held by `claimed` in this process; the forked child only supplies a pid that
  // is alive. Locks taken through separately opened descriptors conflict even inside one process.
  auto refused = claim_single_instance(
      folder, "Corvane", SecondLaunch{},
      Predecessor{static_cast<std::uint32_t>(predecessor.pid), std::chrono::milliseconds(300)});
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "the previous instance (pid " + std::to_string(predecessor.pid) + ") still holds " +
                                 (folder / "instance.lock").string() + " after 300 ms");
  fs::remove_all(folder);
}

TEST(SingleInstance, ARelaunchWhosePredecessorHasEndedHandsOverToTheInstanceRunningNow) {
  const auto folder = fresh_folder();
  pid_t ended = ::fork();
  // _exit skips the exit handlers and buffered output inherited from the test process. Once
  // waitpid has reaped the child, its pid names no running process.
  if (ended == 0) _exit(0);
  ::waitpid(ended, nullptr, 0);
  auto running = claim_single_instance(folder, "Corvane", SecondLaunch{});
  ASSERT_TRUE(running && running->guard);
  std::promise<SecondLaunch> received;
  running->guard->listen([&](SecondLaunch launch) { received.set_value(std::move(launch)); }, ignore_malformed);

  auto relaunch = claim_single_instance(folder, "Corvane", SecondLaunch{"corvane://x"},
                                        Predecessor{static_cast<std::uint32_t>(ended), std::chrono::seconds(20)});
  ASSERT_TRUE(relaunch) << relaunch.error();
  EXPECT_TRUE(relaunch->handed_over);
  EXPECT_EQ(received.get_future().get().argument, "corvane://x");
  fs::remove_all(folder);
}

TEST(SingleInstance, ALaunchWhileTheHolderEndsWithoutAnsweringBecomesTheInstance) {
  const auto folder = fresh_folder();
  {
    // Creates the folder and the lock file, then gives the lock up at the end of the scope. The
    // child below opens the file without O_CREAT, so it must be there.
    auto made = claim_single_instance(folder, "Corvane", SecondLaunch{});
    ASSERT_TRUE(made && made->guard);
  }
  // An instance on its way out: it still holds the lock for a second, and answers nobody.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t ending = ::fork();
  if (ending == 0) {
    const int fd = ::open((folder / "instance.lock").c_str(), O_RDWR);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) _exit(1);
    (void)!::write(ready[1], "x", 1);
    ::usleep(1000 * 1000);
    _exit(0);
  }
  char byte = 0;
  // The byte arrives only after the child has the lock; without it the claim could win before the
  // child locked anything.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  auto claimed = claim_single_instance(folder, "Corvane", SecondLaunch{"corvane://x"});
  int status = 0;
  ::waitpid(ending, &status, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  ASSERT_TRUE(claimed) << claimed.error();
  // The kernel drops the flock when the child exits, and the claim gets it then.
  EXPECT_TRUE(claimed->guard);
  EXPECT_FALSE(claimed->handed_over);
  fs::remove_all(folder);
}
