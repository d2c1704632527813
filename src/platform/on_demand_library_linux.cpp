/*
 * Opens the library once with dlopen, concurrent first callers waiting on the once_flag, and
 * resolves each name with dlsym; nothing here closes the handle, so returned addresses stay valid.
 */
#include "platform/on_demand_library.hpp"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace corvane {

void* OnDemandLibrary::entry(const char* name) {
  std::call_once(opened_, [this] {
    handle_ = dlopen(soname_, RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
      std::fprintf(stderr, "[corvane] could not load %s: %s\n", soname_, dlerror());
      std::abort();
    }
  });
  void* symbol = dlsym(handle_, name);
  if (symbol == nullptr) {
    std::fprintf(stderr, "[corvane] %s lacks %s: %s\n", soname_, name, dlerror());
    std::abort();
  }
  return symbol;
}

}  // namespace corvane
