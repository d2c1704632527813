#pragma once
// Process entry: everything main does before the event loop.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/app.hpp"

namespace corvane {

// Builds the generated context on its own 8 MiB-stack thread; a failed build ends the
// process with code 101.
std::shared_ptr<const fw::AppContext> build_context_on_thread();

// The application as main assembles it, on the given backend. `predecessor` is the
// instance that a relaunch replaces and that was still running after the relaunch wait.
Result<fw::App> assemble_app(std::vector<std::string> args, fw::AppBuilder::BackendFactory backend_factory,
                             std::shared_ptr<const fw::AppContext> context, bool single_instance,
                             std::optional<std::uint32_t> predecessor = std::nullopt);

}  // namespace corvane
