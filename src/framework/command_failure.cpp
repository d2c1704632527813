/*
 * Turns the exception being handled into a thread report and a rejection for the page.
 */
#include "framework/command_failure.hpp"

#include <exception>

#include "framework/quoted_argument.hpp"
#include "platform/fatal_error.hpp"

namespace corvane::fw {

void reject_failed_command(const std::string& command, Responder& responder) {
  const auto failure = std::current_exception();
  report_exception(current_thread_name(), failure);
  std::string cause;
  try {
    // Rethrowing is how the text is read from the stored exception; one not derived from
    // std::exception leaves the cause empty.
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    cause = error.what();
  } catch (...) {
  }
  responder.reject("command " + quoted_argument(command) + " failed" + (cause.empty() ? "" : ": " + cause));
}

}  // namespace corvane::fw
