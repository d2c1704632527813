#pragma once
// Where the commands that touch the credential store do their work: never on the main
// thread, since a locked keyring answers only once a person has answered its unlock prompt.
#include <functional>

#include "framework/ipc.hpp"

namespace corvane {

// Runs `body` after every credential-store body asked before it, off the calling thread,
// and replies with its result through `responder`; a body that throws becomes a rejected
// reply naming `command`. One at a time, so a write and the read after it never cross and
// the desktop shows one unlock prompt at a time.
void answer_from_credential_store(const std::string& command, std::shared_ptr<fw::Responder> responder,
                                  std::function<Result<fw::Json>()> body);

}  // namespace corvane
