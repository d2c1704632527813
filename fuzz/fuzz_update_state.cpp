// The update.json reader: never fails, and what it reads survives a save and a re-read.
#include "updater/update_state.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const corvane::UpdateState state = corvane::parse_update_state(text);
  if (corvane::parse_update_state(corvane::serialize_update_state(state)) != state) std::abort();
  return 0;
}
