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

// PELLWICK_ENGINE_PORT when it is a port, else 8767.
std::uint16_t pellwick_engine_port();
// True when a TCP connect to 127.0.0.1:port succeeds within 300 ms.
bool probe_loopback_port(std::uint16_t port, std::chrono::milliseconds within = std::chrono::milliseconds(300));
// Waits until nothing listens on `port`, or writes the "still in use" line at the deadline.
void wait_for_engine_port_free(std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace corvane
