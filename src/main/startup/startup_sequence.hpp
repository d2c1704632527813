#pragma once
// The backend thread: from nothing running to "Ready".
#include <cstdint>
#include <functional>
#include <optional>

#include "framework/app.hpp"

namespace corvane {

void run_backend_startup(fw::App& app);

// Binds 127.0.0.1:0 and returns the port the system gave; fatal when it cannot.
std::uint16_t allocate_loopback_port();

// A port from `allocate` that is not `taken`, or none after a few tries. The UI server's
// port is free again between its choice and the UI server's start, so the system may give
// it out a second time; a second service on it would keep the UI server from listening.
std::optional<std::uint16_t> loopback_port_other_than(std::uint16_t taken,
                                                      const std::function<std::uint16_t()>& allocate);

// Capture mode takes the UI port from LUMVALE_CAPTURE_UI_PORT when it is at least 1024.
bool capture_mode_enabled();
std::optional<std::uint16_t> capture_ui_port();

// Runs `publish` (of this process's endpoint record) unless an exit was requested. When
// one arrives meanwhile, its path may already have removed the record, so the record is
// removed again. False when shutting down.
bool publish_endpoint_unless_shutting_down(const std::function<void()>& publish);

}  // namespace corvane
