// The envelope reader and every check after it, on arbitrary response bodies.
#include "updater/manifest.hpp"

#include <cstddef>
#include <cstdint>

// Neither result is checked, so an input fails only by crashing, throwing or hanging.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  if (const auto envelope = corvane::read_envelope(body)) {
    (void)envelope->payload.size();
  }
  // Static, so built on the first input and reused; the "@@" key is not valid Base64, unlike the
  // one before it.
  static const corvane::UpdaterSettings settings{
      "https://127.0.0.1",
      {{"fuzz-key-01", "MCowBQYDK2VwAyEAvByVymuMJobnzezUA9gsqLBXMg2gdkunx3/7X5A+TRM="}, {"broken", "@@"}},
      "corvane-update-manifest-signing-v1\n",
      ""};
  // The 7 is filed under "release", the same name the call below passes.
  static const corvane::UpdateState state{std::nullopt, {{"release", 7}}};
  (void)corvane::authenticate_manifest(settings, body, state, "release");
  return 0;
}
