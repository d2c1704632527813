// Starts its arguments as a child from a thread that ends at once, prints the child's pid,
// then passes on the child's output lines and waits to be killed. Proves that children,
// and what they start, do not outlive their parent process.
//
// With --with-replacement first, it also starts /bin/sleep the way a relaunch starts the
// program's replacement (in the parent's own group, with its streams, not ending with it)
// and prints "replacement <pid>" before the child's pid.
#include <unistd.h>

#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "platform/child_process.hpp"
#include "platform/process_sentinel.hpp"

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
    auto sleeper = corvane::make_child_command("/bin/sleep");
    sleeper.args = {"1000"};
    sleeper.stdio = corvane::ChildStdio::Inherited;
    sleeper.own_process_group = false;
    sleeper.ends_with_shell = false;
    auto replacement = corvane::start_child(sleeper);
    if (!replacement) return 1;
    std::cout << "replacement " << replacement->pid << std::endl;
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
