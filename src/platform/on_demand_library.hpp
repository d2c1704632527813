#pragma once
// A system library opened on the first call of one of its entry points. Linked directly,
// a library is mapped, and its relocations paid for, on every start; these are needed
// only now and then (a request to the update server, a manifest's signature).
#include <mutex>

namespace corvane {

class OnDemandLibrary {
 public:
  explicit constexpr OnDemandLibrary(const char* soname) : soname_(soname) {}

  // The address of `name`, the library opened on the first call. A library or an entry
  // point that is missing ends the program: every caller would get a null function back.
  void* entry(const char* name);

 private:
  const char* soname_;
  std::once_flag opened_;
  void* handle_ = nullptr;
};

}  // namespace corvane

// Defines `real`, the library's own `name`, looked up on the first call only.
#define CORVANE_ON_DEMAND_ENTRY(library, name) \
  static const auto real = reinterpret_cast<decltype(&name)>((library).entry(#name))
