#pragma once
// One running instance per user: a second launch hands its arguments and working folder
// to the first and ends.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "platform/result.hpp"

namespace corvane::fw {

struct SecondLaunch {
  std::vector<std::string> argv;
  std::string cwd;
};

std::string encode_second_launch(const SecondLaunch& launch);
Result<SecondLaunch> decode_second_launch(std::string_view message);

class SingleInstanceGuard {
 public:
  virtual ~SingleInstanceGuard() = default;
  // Starts accepting hand-overs; `on_launch` runs on the listener's own thread.
  virtual void listen(std::function<void(SecondLaunch)> on_launch) = 0;
};

struct SingleInstanceClaim {
  std::unique_ptr<SingleInstanceGuard> guard;  // set when this process is the first
  bool handed_over = false;                    // another instance took our arguments
};

// The instance a relaunched process replaces, which may still be ending.
struct Predecessor {
  std::uint32_t pid = 0;
  std::chrono::milliseconds wait = std::chrono::seconds(60);
};

// `folder` holds the lock file and the socket. With a predecessor that still runs, a busy
// lock is waited for (up to its `wait`, then an error) instead of handing this launch over
// to an instance that is about to end.
Result<SingleInstanceClaim> claim_single_instance(const std::string& folder, const SecondLaunch& self,
                                                  const std::optional<Predecessor>& predecessor = std::nullopt);

// $XDG_RUNTIME_DIR/<id>/, else /tmp/<id>-<uid>/.
std::string single_instance_folder(const std::string& identifier);

}  // namespace corvane::fw
