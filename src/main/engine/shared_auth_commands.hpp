#pragma once
// The front end's shared sign-in session, kept as an opaque text in the credential store.
// Every store problem is an answer (null or false), never an error: only the guard refuses.
#include "framework/app.hpp"

namespace corvane {

void read_shared_auth_command(fw::App& app, fw::InvokeMessage& message);
void write_shared_auth_command(fw::App& app, fw::InvokeMessage& message);
void clear_shared_auth_command(fw::App& app, fw::InvokeMessage& message);

}  // namespace corvane
