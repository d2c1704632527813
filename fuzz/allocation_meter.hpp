#pragma once
// The most heap memory a piece of code holds at once, seen through the sanitizer's
// allocation hooks. One thread at a time.
#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace fuzz {

class AllocationMeter {
 public:
  AllocationMeter() {
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(&on_malloc, &on_free) != 0;
    (void)installed;
    live_ = 0;
    peak_ = 0;
    metering_ = true;
  }
  ~AllocationMeter() { metering_ = false; }
  AllocationMeter(const AllocationMeter&) = delete;
  AllocationMeter& operator=(const AllocationMeter&) = delete;

  // Bytes held at the busiest moment beyond what was held when the meter started.
  std::size_t peak() const { return static_cast<std::size_t>(std::max<std::int64_t>(peak_, 0)); }

 private:
  static void on_malloc(const volatile void*, std::size_t size) {
    if (!metering_) return;
    live_ += static_cast<std::int64_t>(size);
    peak_ = std::max(peak_, live_);
  }
  static void on_free(const volatile void* pointer) {
    if (!metering_) return;
    live_ -= static_cast<std::int64_t>(__sanitizer_get_allocated_size(const_cast<const void*>(pointer)));
  }

  static inline bool metering_ = false;
  static inline std::int64_t live_ = 0;
  static inline std::int64_t peak_ = 0;
};

}  // namespace fuzz
