#pragma once
// One running instance per user: a second launch hands its first argument to the first
// instance and ends.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "platform/result.hpp"

namespace corvane::fw {

// What a second launch hands over: its argv[1], when it has one. Nothing else of its
// command line or its working folder is read by the running instance, so nothing else goes.
struct SecondLaunch {
  std::optional<std::string> argument;
};

// The longest argument a second launch hands over; a longer one fails the launch at once.
inline constexpr std::size_t kMaxHandedOverArgument = 1 << 20;

// The hand-over of a process whose argument list (program path first) is `argv`.
SecondLaunch second_launch_of(const std::vector<std::string>& argv);

std::string encode_second_launch(const SecondLaunch& launch);
Result<SecondLaunch> decode_second_launch(std::string_view message);

class SingleInstanceGuard {
 public:
  virtual ~SingleInstanceGuard() = default;
  // Starts accepting hand-overs; `on_launch` runs on the listener's own thread, and so
  // does `on_malformed` with the error of a message that is no hand-over.
  virtual void listen(std::function<void(SecondLaunch)> on_launch,
                      std::function<void(const std::string& error)> on_malformed) = 0;
};

struct SingleInstanceClaim {
  std::unique_ptr<SingleInstanceGuard> guard;  // set when this process is the first
  bool handed_over = false;                    // another instance took our argument
  // Set when another instance runs but this launch's argument cannot be handed to it: a
  // plain sentence for the user, not an error of the program.
  std::optional<std::string> refused;
};

// The instance a relaunched process replaces, which may still be ending.
struct Predecessor {
  std::uint32_t pid = 0;
  std::chrono::milliseconds wait = std::chrono::seconds(60);
};

// `folder` holds the lock file and the socket; `product_name` is what a refusal calls the
// running instance. With a predecessor that still runs, a busy lock is waited for (up to
// its `wait`, then an error) instead of handing this launch over to an instance that is
// about to end.
Result<SingleInstanceClaim> claim_single_instance(const std::string& folder, const std::string& product_name,
                                                  const SecondLaunch& self,
                                                  const std::optional<Predecessor>& predecessor = std::nullopt);

// $XDG_RUNTIME_DIR/<id>/, else /tmp/<id>-<uid>/.
std::string single_instance_folder(const std::string& identifier);

}  // namespace corvane::fw
