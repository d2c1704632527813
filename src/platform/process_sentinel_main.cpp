// corvane-sentry: the small program the shell starts as its process sentinel, so that the
// shell need not fork a copy of itself (the whole browser engine mapped) for it.
// Usage: corvane-sentry SHELL-PID, with the shell's socket pair on descriptor 3.
#include "platform/process_sentinel_watch.hpp"

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '\0') return 2;
  long shell = 0;
  for (const char* c = argv[1]; *c; ++c) {
    if (*c < '0' || *c > '9' || shell > 4194304) return 2;  // beyond any pid the kernel gives
    shell = shell * 10 + (*c - '0');
  }
  if (shell <= 1) return 2;
  corvane::run_process_sentinel(3, static_cast<pid_t>(shell));
}
