#include "main/engine/shared_auth_commands.hpp"

#include "main/engine/credential_calls.hpp"
#include "main/engine/keyring_entries.hpp"
#include "main/shared/window_guard.hpp"

namespace corvane {
namespace {

Status guard(const std::string& window) { return require_main_window(window, "Shared authentication"); }

}  // namespace

void read_shared_auth_command(fw::App&, fw::InvokeMessage& message, SharedAuthCaller caller) {
  if (auto allowed = guard(caller.window); !allowed) return message.responder->reject(allowed.error());
  answer_from_credential_store(message.command, message.responder, []() -> Result<fw::Json> {
    auto entry = shared_session_entry();
    if (!entry) return nullptr;
    auto stored = entry->read();
    if (!stored || !*stored) return nullptr;
    return std::move(**stored);
  });
}

void write_shared_auth_command(fw::App&, fw::InvokeMessage& message, SharedAuthWriteArgs args) {
  if (auto allowed = guard(args.window); !allowed) return message.responder->reject(allowed.error());
  // Stored, such content would read back as no session at all: the session would be lost
  // without a word. It is refused before the store is asked.
  if (auto problem = secret_text_problem(args.content)) {
    return message.responder->reject("The shared session cannot be stored: " + *problem);
  }
  answer_from_credential_store(
      message.command, message.responder, [content = std::move(args.content)]() -> Result<fw::Json> {
        // A refusal of the store carries its own reason (a locked keyring, no
        // Secret Service), so the page can say what to do about it.
        constexpr const char* what = "could not store the shared session in the credential store";
        auto entry = shared_session_entry();
        if (!entry) return fail(what, entry.error());
        if (auto written = entry->write(content); !written) return fail(what, written.error());
        return true;
      });
}

void clear_shared_auth_command(fw::App&, fw::InvokeMessage& message, SharedAuthCaller caller) {
  if (auto allowed = guard(caller.window); !allowed) return message.responder->reject(allowed.error());
  answer_from_credential_store(message.command, message.responder, []() -> Result<fw::Json> {
    auto entry = shared_session_entry();
    if (!entry) return false;
    auto removed = entry->remove();
    return removed && *removed;
  });
}

}  // namespace corvane
