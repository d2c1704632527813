// Starts its arguments as a child from a thread that ends at once, prints the child's pid,
// then passes on the child's output lines and waits to be killed. Proves that children,
// and what they start, do not outlive their parent process.
//
// With --with-replacement first, it also starts /bin/sleep the way a relaunch starts the
// program's replacement (in the parent's own group, outside the facility) and prints
// "replacement <pid>" before the child's pid.
#include <spawn.h>
#include <unistd.h>

#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "platform/child_process.hpp"
#include "platform/process_sentinel.hpp"

extern char** environ;

int main(int argc, char** argv) {
  corvane::start_process_sentinel(argc, argv);  // as the program does
  int first = 1;
  const bool with_replacement = argc > 1 && std::strcmp(argv[1], "--with-replacement") == 0;
  if (with_replacement) ++first;
  if (argc <= first) {
    std::cerr << "usage: child_process_parent_helper [--with-replacement] PROGRAM [ARGS...]" << std::endl;
    return 2;
  }
  if (with_replacement) {
    pid_t replacement = 0;
    char sleep_path[] = "/bin/sleep";
    char seconds[] = "1000";
    char* sleep_argv[] = {sleep_path, seconds, nullptr};
    if (::posix_spawn(&replacement, sleep_path, nullptr, nullptr, sleep_argv, environ) != 0) return 1;
    std::cout << "replacement " << replacement << std::endl;
  }
  corvane::Result<corvane::SpawnedChild> spawned = corvane::fail("not started");
  std::thread spawner([&] {
    auto command = corvane::make_child_command(argv[first]);
    for (int i = first + 1; i < argc; ++i) command.args.emplace_back(argv[i]);
    spawned = corvane::spawn_child(command);
  });
  spawner.join();
  if (!spawned) {
    std::cerr << spawned.error() << std::endl;
    return 1;
  }
  std::cout << spawned->process->pid() << std::endl;
  while (auto event = spawned->events->next()) {
    if (event->kind == corvane::ChildEvent::Kind::Stdout) std::cout << event->bytes << std::flush;
  }
  while (true) pause();
}
