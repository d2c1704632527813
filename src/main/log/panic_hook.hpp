#pragma once
#include "platform/fatal_error.hpp"

namespace corvane {

// "PANIC " followed by the report (location and message).
std::string panic_log_message(const FatalErrorInfo& info);

// Copies every fatal error into the desktop log, then hands it to the hook that was
// installed before. Also covers exceptions that escape to std::terminate.
void install_panic_hook();

}  // namespace corvane
