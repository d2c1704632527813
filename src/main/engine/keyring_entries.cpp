/*
 * Builds the service, user and target name that identify one credential-store entry and opens it;
 * both fixed entries go through the same function.
 */
#include "main/engine/keyring_entries.hpp"


namespace corvane {

Result<CredentialEntry> keyring_entry(std::optional<std::string> target, const std::string& user) {
  // Only an absent target gets the default; an empty one is used as given.
  std::string name = target ? std::move(*target) : user + "." + kKeyringService;
  return open_credential_entry({kKeyringService, user, std::move(name)});
}

Result<CredentialEntry> host_secret_entry() {
  return keyring_entry(std::string(kHostSecretUser) + "@" + kKeyringService, kHostSecretUser);
}

Result<CredentialEntry> shared_session_entry() { return keyring_entry(std::nullopt, kSharedSessionUser); }

}  // namespace corvane
