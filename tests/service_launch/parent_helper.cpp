// Starts its arguments as a child from a thread that ends at once, prints the child's pid,
// then waits to be killed. Proves that children do not outlive their parent process.
#include <unistd.h>

#include <iostream>
#include <thread>

#include "platform/child_process.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: child_process_parent_helper PROGRAM [ARGS...]" << std::endl;
    return 2;
  }
  corvane::Result<corvane::SpawnedChild> spawned = corvane::fail("not started");
  std::thread spawner([&] {
    auto command = corvane::make_child_command(argv[1]);
    for (int i = 2; i < argc; ++i) command.args.emplace_back(argv[i]);
    spawned = corvane::spawn_child(command);
  });
  spawner.join();
  if (!spawned) {
    std::cerr << spawned.error() << std::endl;
    return 1;
  }
  std::cout << spawned->process->pid() << std::endl;
  while (true) pause();
}
