/*
 * Chains onto the fatal-error hook and the terminate handler found at installation, so logging
 * comes first and the earlier behaviour still follows.
 */
#include "main/log/panic_hook.hpp"

#include <exception>

#include "main/log/desktop_log.hpp"

namespace corvane {
namespace {
// Kept at namespace scope because a terminate handler is a plain function pointer and its lambda
// cannot capture.
std::terminate_handler previous_terminate = nullptr;
}

std::string panic_log_message(const FatalErrorInfo& info) {
  return "PANIC failed at " + info.location + ": " + info.message;
}

void install_panic_hook() {
  FatalErrorHook previous = take_fatal_error_hook();
  set_fatal_error_hook([previous](const FatalErrorInfo& info) {
    append_desktop_log(panic_log_message(info));
    previous(info);
  });
  previous_terminate = std::set_terminate([] {
    if (auto error = std::current_exception()) report_exception(current_thread_name(), error);
    if (previous_terminate) previous_terminate();
    std::abort();
  });
}

}  // namespace corvane
