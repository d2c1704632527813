#pragma once
// After the user picks another database: take everything down in order, start a fresh
// instance that waits for this one, and end.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "framework/app.hpp"

namespace corvane {

void switch_database_command(fw::App& app, fw::InvokeMessage& message);

// Never returns.
[[noreturn]] void relaunch_after_database_switch(fw::App app, std::filesystem::path program);

// How long the switch waits for the old engine to free its port, and how often it looks.
inline constexpr std::chrono::milliseconds kEnginePortWaitLimit = std::chrono::seconds(20);
inline constexpr std::chrono::milliseconds kEnginePortPollInterval{200};

// Waits until nothing listens on the effective engine port (looked up afresh for every
// probe), or writes the "still in use" line, naming the limit, at the deadline.
void wait_for_engine_port_free(std::chrono::milliseconds limit = kEnginePortWaitLimit);

}  // namespace corvane
