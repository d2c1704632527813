#pragma once
// The front end's shared sign-in session, kept as an opaque text in the credential store.
// Every store problem is an answer (null or false), never an error: only the guard refuses.
#include <string>

#include "framework/app.hpp"

namespace corvane {

// read_shared_auth and clear_shared_auth: only the calling window.
struct SharedAuthCaller {
  std::string window;
};
struct SharedAuthWriteArgs {
  std::string window;
  std::string content;
};

void read_shared_auth_command(fw::App& app, fw::InvokeMessage& message, SharedAuthCaller caller);
void write_shared_auth_command(fw::App& app, fw::InvokeMessage& message, SharedAuthWriteArgs args);
void clear_shared_auth_command(fw::App& app, fw::InvokeMessage& message, SharedAuthCaller caller);

}  // namespace corvane
