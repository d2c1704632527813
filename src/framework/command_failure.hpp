#pragma once
// What a command that threw replies, wherever it ran: no page input may end the program.
#include <string>

#include "framework/ipc.hpp"

namespace corvane::fw {

// Called inside a catch block: reports the exception like any fatal error of a thread and
// rejects with "command `{name}` failed", then its text when it has one.
void reject_failed_command(const std::string& command, Responder& responder);

}  // namespace corvane::fw
