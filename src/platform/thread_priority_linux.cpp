#include "platform/thread_priority.hpp"

#include <sys/resource.h>
#include <cerrno>
#include <unistd.h>

namespace corvane {

namespace {
// Ten steps of niceness: about a tenth of a core's share against a thread at the default.
constexpr int kBackgroundNiceness = 10;
}  // namespace

void lower_current_thread_priority() {
  // On Linux the niceness of a thread id is that thread's alone.
  const auto thread = static_cast<id_t>(::gettid());
  errno = 0;
  const int current = ::getpriority(PRIO_PROCESS, thread);
  if (current == -1 && errno != 0) return;
  if (current >= kBackgroundNiceness) return;
  (void)::setpriority(PRIO_PROCESS, thread, kBackgroundNiceness);
}

}  // namespace corvane
