#pragma once
// The family's credential-store entries: the engine host secret and the shared sign-in
// session, under one service name that the engine and the sibling programs use too.
#include <optional>
#include <string>

#include "platform/credential_store.hpp"

namespace corvane {

inline constexpr const char* kKeyringService = "com.orvinta.lumvale";
inline constexpr const char* kHostSecretUser = "wendrel-host-secret";
inline constexpr const char* kSharedSessionUser = "shared-session";

// The entry of `user` under the family's service. Without `target` the target name is
// "{user}.{service}", the name other clients of the store give it by default.
Result<CredentialEntry> keyring_entry(std::optional<std::string> target, const std::string& user);

// Target "wendrel-host-secret@com.orvinta.lumvale".
Result<CredentialEntry> host_secret_entry();

// Target "shared-session.com.orvinta.lumvale".
Result<CredentialEntry> shared_session_entry();

}  // namespace corvane
