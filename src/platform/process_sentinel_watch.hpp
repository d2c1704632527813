#pragma once
// The sentinel's own side, shared by the small program the shell starts and by the copy of
// the shell it forks when that program cannot be started. Nothing here allocates or takes
// a lock: in a forked copy of a process with threads, nothing else is safe.
#include <sys/types.h>

#include <csignal>
#include <cstdint>

namespace corvane {

inline constexpr const char* kSentinelName = "corvane-sentry";

// Catchable, so that it only wakes the sentinel, which then looks whether the shell is
// really gone: the signal also comes when the thread that started it ends while the shell lives.
inline constexpr int kSentinelParentGoneSignal = SIGUSR2;

enum class SentinelMessageKind : std::int32_t { Watch = 1, Forget = 2 };

// One message per datagram on the shell's socket pair.
struct SentinelMessage {
  SentinelMessageKind kind;
  std::int32_t group;
};

// Watches the groups `shell` announces on `channel` until the shell is gone, then kills
// every group still watched and exits. Arms the parent-death signal itself, closes every
// other descriptor and puts its standard streams on /dev/null.
[[noreturn]] void run_process_sentinel(int channel, pid_t shell);

}  // namespace corvane
