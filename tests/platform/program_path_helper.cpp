// Waits for a line on standard input, then prints the program path and resource folder
// it finds for itself, one per line. A test replaces the program file meanwhile.
#include <iostream>
#include <string>

#include "platform/known_folders.hpp"

int main() {
  std::cout << "ready" << std::endl;
  std::string line;
  std::getline(std::cin, line);
  const auto program = corvane::current_executable();
  const auto folder = corvane::resource_folder();
  std::cout << (program ? program->string() : "error: " + program.error()) << '\n'
            << (folder ? folder->string() : "none") << std::endl;
  return 0;
}
