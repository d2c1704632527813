// The running instance's reader of a second launch's hand-over, on whatever a local peer
// writes to the instance socket: a message that reads re-encodes to the same launch, and
// any argument a launch may carry survives the trip (valid UTF-8 exactly, the rest with
// replacement characters).
#include <cstddef>
#include <cstdint>

#include "framework/single_instance.hpp"
#include "fuzz_support.hpp"
#include "platform/env.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using corvane::fw::SecondLaunch;
  const auto text = fuzz::text_of(data, size);

  if (const auto launch = corvane::fw::decode_second_launch(text)) {
    fuzz::require(!launch->argument || launch->argument->size() <= corvane::fw::kMaxHandedOverArgument,
                  "a handed-over argument is at most 1 MiB");
    const auto again = corvane::fw::decode_second_launch(corvane::fw::encode_second_launch(*launch));
    fuzz::require(again && again->argument == launch->argument, "a hand-over that reads re-encodes to the same launch");
  }

  // The same bytes as the argument of a launch that hands itself over.
  if (size <= corvane::fw::kMaxHandedOverArgument) {
    const SecondLaunch sent{std::string(text)};
    const auto received = corvane::fw::decode_second_launch(corvane::fw::encode_second_launch(sent));
    fuzz::require(received.has_value() && received->argument.has_value(), "every argument a launch sends is received");
    if (corvane::is_valid_utf8(text)) fuzz::require(*received->argument == text, "a UTF-8 argument arrives exactly");
  }
  return 0;
}
