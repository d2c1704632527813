#pragma once
// Items of the desktop's credential store, each addressed by exactly its service, user and
// target: an item another program wrote with the same three is the same item.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace corvane {

struct CredentialAddress {
  std::string service;
  std::string user;
  std::string target;
};

// Why a text cannot be an item's secret (it would not read back as it was written): "it
// holds a NUL character" or "it is not valid UTF-8"; nothing when it can.
std::optional<std::string> secret_text_problem(std::string_view text);

// A handle on the item (present or not) at one address of the store.
class CredentialEntry {
 public:
  struct Connection;
  CredentialEntry(std::shared_ptr<Connection> connection, CredentialAddress address)
      : connection_(std::move(connection)), address_(std::move(address)) {}

  // The item's text; nothing when no item has this address. An item that is locked, whose
  // secret cannot be loaded or is not UTF-8 text, is a failure, never "nothing".
  Result<std::optional<std::string>> read() const;

  // Stores `secret` as the item's text, replacing any earlier one, so that one item is left.
  // A text that read() would refuse is refused here, before the store is touched.
  Status write(std::string_view secret) const;

  // True when an item was deleted, false when there was none.
  Result<bool> remove() const;

  const CredentialAddress& address() const { return address_; }

 private:
  std::shared_ptr<Connection> connection_;
  CredentialAddress address_;
};

// Connects to the store; fails with the store client's error text.
Result<CredentialEntry> open_credential_entry(CredentialAddress address);

// Ends the calls to the store under way, which dismisses an unlock prompt still waiting for
// the user, and fails every later call at once: a program that is quitting must not wait
// for a person to answer a prompt.
void end_credential_store_calls();

}  // namespace corvane
