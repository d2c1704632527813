// The Secret Service through libsecret. Items carry exactly the string attributes
// `service`, `user` and `target` and no schema name, so that items written by
// `secret-tool` or by the engine match ours.
#include <libsecret/secret.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/credential_store.hpp"

namespace corvane {

// Owns one reference to the libsecret service object and drops it when the last entry sharing the
// connection goes. Copying is deleted because a second copy would release the same reference
// twice.
struct CredentialEntry::Connection {
  explicit Connection(SecretService* service) : service(service) {}
  ~Connection() { g_object_unref(service); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  SecretService* service;
};

namespace {

struct ObjectRelease {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using ItemHandle = std::unique_ptr<SecretItem, ObjectRelease>;

struct ValueRelease {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using ValueHandle = std::unique_ptr<SecretValue, ValueRelease>;

struct TableRelease {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using AttributeTable = std::unique_ptr<GHashTable, TableRelease>;

// Every call to the store can be ended by this one switch.
GCancellable* calls_switch() {
  // Nothing resets the cancellable, so once end_credential_store_calls cancels it, it stays
  // cancelled for the rest of the process.
  static GCancellable* const cancellable = g_cancellable_new();  // lives until the process ends
  return cancellable;
}

constexpr const char* kCallsEnded = "the program is quitting";

bool calls_ended() { return g_cancellable_is_cancelled(calls_switch()) != FALSE; }

// Takes the error over: the message is copied before the error is freed, and the caller's own
// pointer dangles afterwards and must not be used again. A null error gives "unknown error".
std::string take_error(GError* error) {
  std::string text = error != nullptr && error->message != nullptr ? error->message : "unknown error";
  g_clear_error(&error);
  return text;
}

// Borrows the address's strings: the table must not outlive it.
AttributeTable attributes_of(const CredentialAddress& address) {
  // Made without free functions, so the table owns neither keys nor values. The const_casts only
  // satisfy GLib's untyped pointers.
  AttributeTable table(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(table.get(), const_cast<char*>("service"), const_cast<char*>(address.service.c_str()));
  g_hash_table_insert(table.get(), const_cast<char*>("user"), const_cast<char*>(address.user.c_str()));
  g_hash_table_insert(table.get(), const_cast<char*>("target"), const_cast<char*>(address.target.c_str()));
  return table;
}

// Locked items are asked to be unlocked; without that libsecret would report them as absent.
Result<std::vector<ItemHandle>> search(SecretService* service, const CredentialAddress& address,
                                       SecretSearchFlags flags) {
  const auto attributes = attributes_of(address);
  GError* error = nullptr;
  // The null schema makes the attributes alone decide what matches.
  GList* found = secret_service_search_sync(service, nullptr, attributes.get(),
                                            static_cast<SecretSearchFlags>(flags | SECRET_SEARCH_UNLOCK),
                                            calls_switch(), &error);
  // Failure is told by the error and not by a null list, because a null GList is also how an empty
  // result looks.
  if (error != nullptr) {
    g_list_free_full(found, g_object_unref);
    return fail(take_error(error));
  }
  std::vector<ItemHandle> items;
  // Each handle takes over the reference its link held, so afterwards only the list's cells are
  // freed, not the items.
  for (GList* link = found; link != nullptr; link = link->next)
    items.emplace_back(static_cast<SecretItem*>(link->data));
  g_list_free(found);
  return items;
}

ValueHandle text_value(std::string_view text) {
  // An empty string_view may carry a null pointer, so an empty secret is passed as a real
  // zero-length string. The length goes along because a view need not end in NUL.
  static constexpr char kEmpty[] = "";
  return ValueHandle(
      secret_value_new(text.empty() ? kEmpty : text.data(), static_cast<gssize>(text.size()), "text/plain"));
}

}  // namespace

std::optional<std::string> secret_text_problem(std::string_view text) {
  // Tested first so that a NUL gets its own reason: g_utf8_validate with an explicit length
  // refuses one too, but would report it as bad UTF-8.
  if (text.find('\0') != std::string_view::npos) return "it holds a NUL character";
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return "it is not valid UTF-8";
  return std::nullopt;
}

Result<CredentialEntry> open_credential_entry(CredentialAddress address) {
  if (calls_ended()) return fail(kCallsEnded);
  GError* error = nullptr;
  // Returns a reference the caller owns, which Connection takes over below. The session that
  // carries secrets is opened here already, so a failure to open one shows up now and not at the
  // first read.
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, calls_switch(), &error);
  if (service == nullptr) return fail(take_error(error));
  g_clear_error(&error);
  return CredentialEntry(std::make_shared<CredentialEntry::Connection>(service), std::move(address));
}

void end_credential_store_calls() { g_cancellable_cancel(calls_switch()); }

Result<std::optional<std::string>> CredentialEntry::read() const {
  if (calls_ended()) return fail(kCallsEnded);
  // Without SEARCH_ALL libsecret returns one item, an unlocked one when there is one.
  auto items = search(connection_->service, address_, SECRET_SEARCH_LOAD_SECRETS);
  if (!items) return fail(items.error());
  // The empty optional means there is no item; an item whose text is "" comes back as an optional
  // holding an empty string.
  if (items->empty()) return std::optional<std::string>{};
  SecretItem* item = items->front().get();
  // The search has already asked for an unlock, so an item still locked here stayed locked in
  // spite of that.
  if (secret_item_get_locked(item)) return fail("the item is locked");
  ValueHandle value(secret_item_get_secret(item));
  if (!value) return fail("the item's secret could not be loaded");
  gsize length = 0;
  // The bytes belong to `value`, so they are copied by length into a string before that handle
  // goes.
  const gchar* bytes = secret_value_get(value.get(), &length);
  std::string text(bytes, length);
  if (auto problem = secret_text_problem(text)) return fail("the item's secret cannot be read", *problem);
  return std::optional<std::string>(std::move(text));
}

Status CredentialEntry::write(std::string_view secret) const {
  if (auto problem = secret_text_problem(secret)) return fail("the secret cannot be stored", *problem);
  if (calls_ended()) return fail(kCallsEnded);
  // All matches are needed, not just one, so that duplicates can be removed below.
  auto items = search(connection_->service, address_, SECRET_SEARCH_ALL);
  if (!items) return fail(items.error());
  const auto value = text_value(secret);
  GError* error = nullptr;
  // With no match a new item is created in the default collection, with the target doubling as its
  // visible label.
  if (items->empty()) {
    const auto attributes = attributes_of(address_);
    if (!secret_service_store_sync(connection_->service, nullptr, attributes.get(), SECRET_COLLECTION_DEFAULT,
                                   address_.target.c_str(), value.get(), calls_switch(), &error)) {
      return fail(take_error(error));
    }
    return {};
  }
  // Keep one unlocked item and give it the new text; any other copy goes.
  auto kept = std::ranges::find_if(*items, [](const ItemHandle& item) { return !secret_item_get_locked(item.get()); });
  // Reached before anything is changed, so when all copies are locked the store stays as it was.
  if (kept == items->end()) return fail("the item is locked");
  // The new text is stored before any copy is deleted, so a failure here loses nothing. With three
  // items of which the first is locked, the second gets the text and the first and third are then
  // deleted. If a deletion fails, the new text is already in the kept item although the call
  // reports failure.
  if (!secret_item_set_secret_sync(kept->get(), value.get(), calls_switch(), &error)) return fail(take_error(error));
  for (auto it = items->begin(); it != items->end(); ++it) {
    if (it == kept) continue;
    if (!secret_item_delete_sync(it->get(), calls_switch(), &error))
      return fail("could not remove a second item", take_error(error));
  }
  return {};
}

Result<bool> CredentialEntry::remove() const {
  if (calls_ended()) return fail(kCallsEnded);
  auto items = search(connection_->service, address_, SECRET_SEARCH_ALL);
  if (!items) return fail(items.error());
  // Deletes duplicates as well, one at a time. The first failure ends the loop, and items deleted
  // before it stay deleted.
  for (const auto& item : *items) {
    GError* error = nullptr;
    if (!secret_item_delete_sync(item.get(), calls_switch(), &error)) return fail(take_error(error));
  }
  // The handles outlive the deletions, so the list still tells whether anything was found.
  return !items->empty();
}

}  // namespace corvane
