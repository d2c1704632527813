/*
 * Writes out buffered C++ and C output first, because _Exit may discard it.
 */
#include "platform/process_end.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace corvane {

void end_process(int code) {
  std::cout.flush();
  std::cerr.flush();
  std::clog.flush();
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace corvane
