// The host-signing and shared-session commands through the dispatcher, against a real
// keyring on a private bus.
#include <gtest/gtest.h>

#include "main/shared/backend_status.hpp"
#include "main/engine/host_signing.hpp"
#include "platform/credential_store.hpp"
#include "main/commands/ipc_dispatcher.hpp"
#include "support/headless_app.hpp"
#include "support/private_keyring.hpp"

using namespace corvane;
using namespace corvane::testing;

namespace {

const std::string kService = "com.orvinta.lumvale";
const std::string kHostUser = "wendrel-host-secret";
const std::string kHostTarget = "wendrel-host-secret@com.orvinta.lumvale";
const std::string kSessionUser = "shared-session";
// The two targets are built differently: user@service for the host secret, user.service for the
// session. Lookups match on the exact text, so the forms cannot be swapped.
const std::string kSessionTarget = "shared-session.com.orvinta.lumvale";
const Attributes kHostItem = {{"service", kService}, {"user", kHostUser}, {"target", kHostTarget}};
const Attributes kSessionItem = {{"service", kService}, {"user", kSessionUser}, {"target", kSessionTarget}};

// 43 characters of the unpadded base64url alphabet, as the engine sends them.
const std::string kChallenge = "q7B-2_xYzAbCdEfGhIjKlMnOpQrStUvWxYz01234567";

// Turns a reply into one comparable string. A JSON string keeps its quotes, so the stored text
// "null" cannot be mistaken for a null reply, and errors get the prefix "error: ".
std::string text(const Result<fw::Json>& reply) { return reply ? reply->dump() : "error: " + reply.error(); }

std::vector<std::string> lookup_args(const Attributes& item) {
  std::vector<std::string> args = {"secret-tool", "lookup"};
  for (const auto& [name, value] : item) args.insert(args.end(), {name, value});
  return args;
}

// Written by another client of the store, not by the shell.
void store_with_secret_tool(const Attributes& item, const std::string& secret) {
  std::vector<std::string> args = {"secret-tool", "store", "--label=written elsewhere"};
  for (const auto& [name, value] : item) args.insert(args.end(), {name, value});
  ASSERT_EQ(run_tool(args, secret).exit_code, 0);
}

// The exit code, not the output, tells a missing item from one whose secret is empty: the first
// gives nullopt, the second an empty string.
std::optional<std::string> lookup_with_secret_tool(const Attributes& item) {
  auto found = run_tool(lookup_args(item));
  if (found.exit_code != 0) return std::nullopt;
  return found.output;
}

std::string hex_of(const std::string& bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  // The unsigned char matters: a signed byte such as 0xFF would be negative and index before the
  // table. 0xA7 gives digits[10] and digits[7], "a7".
  for (unsigned char b : bytes) out += {digits[b >> 4], digits[b & 15]};
  return out;
}

// The HMAC as an independent implementation computes it.
std::string openssl_hmac(const std::string& key, const std::string& message) {
  // Giving the key in hex lets it hold spaces, tabs and newlines unharmed: "short" becomes
  // 73686f7274. The message goes in as the tool's input.
  auto run = run_tool({"openssl", "dgst", "-sha256", "-mac", "HMAC", "-macopt", "hexkey:" + hex_of(key)}, message);
  EXPECT_EQ(run.exit_code, 0);
  // The digest follows the last space of the output line. With no space, rfind gives npos, and
  // npos + 1 wraps to 0, so the whole output is kept.
  auto digest = run.output.substr(run.output.rfind(' ') + 1);
  while (!digest.empty() && digest.back() == '\n') digest.pop_back();
  return digest;
}

bool is_lower_hex(const std::string& text, size_t length) {
  return text.size() == length && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

class KeyringCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // The keyring outlives a single test, so items left by the one before are removed by service
    // alone, which covers the host secret, the session and a neighbour's item.
    remove_items({{"service", kService}});
    start_app();
  }
  void TearDown() override { app_.reset(); }

  void start_app() {
    // The old app is gone before its successor is built, so two never run at once. The new one
    // gets a fresh BackendState, and the stored secrets it finds are those the keyring kept.
    app_.reset();
    app_ = std::make_unique<HeadlessApp>([](fw::AppBuilder& builder) {
      builder.manage(std::make_shared<BackendState>());
      builder.invoke_handler(dispatch_ipc_command);
    });
    app_->start();
  }

  Result<fw::Json> invoke(const std::string& command, fw::Json args = fw::Json::object(),
                          const std::string& window = "main") {
    return app_->invoke(window, command, std::move(args));
  }
  Result<fw::Json> sign(const std::string& challenge, const std::string& command = "sign_pellwick_host_challenge") {
    return invoke(command, {{"challenge", challenge}});
  }

  std::unique_ptr<HeadlessApp> app_;
};

TEST_F(KeyringCommands, MalformedChallengesAreRefusedBeforeTheStoreIsTouched) {
  // A valid challenge is exactly 43 characters long. The first three entries break the length (42,
  // 44 and 44); the next two keep 43 and fail on the alphabet alone.
  const std::string refused[] = {
      kChallenge.substr(0, 42),
      kChallenge + "A",
      kChallenge + "=",                // padded
      kChallenge.substr(0, 42) + "+",  // standard base64
      kChallenge.substr(0, 42) + "/",
      kChallenge.substr(0, 41) + "\xc3\xa9",  // 43 bytes, not 43 characters of the alphabet
      std::string(42, 'A') + " ",
      "",
  };
  for (const auto& challenge : refused) {
    EXPECT_EQ(text(sign(challenge)), "error: invalid Pellwick engine challenge") << challenge;
    EXPECT_EQ(text(sign(challenge, "sign_wendrel_host_challenge")), "error: invalid Pellwick engine challenge");
  }
  EXPECT_EQ(count_items(kHostItem), 0);

  // A missing or mistyped argument is caught while the arguments are decoded, with a message that
  // names the command; the challenge check has one text for both commands.
  EXPECT_EQ(text(invoke("sign_pellwick_host_challenge")),
            "error: command sign_pellwick_host_challenge missing required key challenge");
  EXPECT_EQ(text(invoke("sign_wendrel_host_challenge", {{"challenge", 43}})),
            "error: invalid args `challenge` for command `sign_wendrel_host_challenge`: invalid type: integer `43`, "
            "expected a string");
  EXPECT_EQ(count_items(kHostItem), 0);
}

TEST_F(KeyringCommands, FirstSigningCreatesTheSecretAndLaterSigningsKeepIt) {
  auto first = sign(kChallenge);
  ASSERT_TRUE(first) << first.error();
  auto secret = lookup_with_secret_tool(kHostItem);
  ASSERT_TRUE(secret);
  EXPECT_TRUE(is_lower_hex(*secret, 64)) << *secret;
  ASSERT_TRUE(first->is_string());
  EXPECT_TRUE(is_lower_hex(first->get<std::string>(), 64));
  // The key is the stored text itself, 64 hex digits, not the 32 bytes they spell: openssl_hmac
  // encodes the characters it is given.
  EXPECT_EQ(first->get<std::string>(), openssl_hmac(*secret, kChallenge));

  // Both names, this app and a fresh one (a later run), sign with the same stored secret.
  EXPECT_EQ(text(sign(kChallenge, "sign_wendrel_host_challenge")), first->dump());
  start_app();
  EXPECT_EQ(text(sign(kChallenge)), first->dump());
  const std::string other = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA_";
  EXPECT_EQ(text(sign(other)), fw::Json(openssl_hmac(*secret, other)).dump());
  EXPECT_EQ(lookup_with_secret_tool(kHostItem), secret);
  EXPECT_EQ(count_items(kHostItem), 1);
}

TEST_F(KeyringCommands, AStoredSecretSignsAsStoredAndABlankOneIsRefused) {
  struct Case {
    std::string stored;
    std::string expected_error;  // empty: signs with the stored text as its key
  };
  // Surrounding whitespace is part of the key and is not trimmed, yet a text of nothing but
  // whitespace counts as empty. Trimming before signing would change the signatures of the first
  // two cases.
  const Case cases[] = {
      {"  secret with spaces  ", ""},
      {"\tline\n", ""},
      {"short", ""},
      {"   ", "the stored Pellwick host secret is empty"},
      {" \t\n", "the stored Pellwick host secret is empty"},
      {"", "the stored Pellwick host secret is empty"},
  };
  for (const auto& c : cases) {
    remove_items(kHostItem);
    // An item another client wrote with the same three attributes is the same item.
    store_with_secret_tool(kHostItem, c.stored);
    auto signature = sign(kChallenge);
    if (c.expected_error.empty()) {
      EXPECT_EQ(text(signature), fw::Json(openssl_hmac(c.stored, kChallenge)).dump()) << c.stored;
    } else {
      EXPECT_EQ(text(signature), "error: " + c.expected_error) << c.stored;
    }
    // Neither signing nor refusing changes the item; a blank secret is not replaced by a generated
    // one.
    EXPECT_EQ(lookup_with_secret_tool(kHostItem), c.stored);
    EXPECT_EQ(count_items(kHostItem), 1);
  }
}

TEST_F(KeyringCommands, AnUnreadableItemIsAnErrorNotAReasonForANewSecret) {
  const std::string prefix = "error: could not read the Pellwick host secret: ";

  // Not UTF-8 text.
  store_with_secret_tool(kHostItem, "\xff\xfe secret");
  store_with_secret_tool(kSessionItem, "\xff session");
  EXPECT_TRUE(text(sign(kChallenge)).starts_with(prefix)) << text(sign(kChallenge));
  // Same damage, different answer: an unreadable session reads as no session, while an unreadable
  // host secret is an error. Treating it as missing would create a new secret and change later
  // signatures.
  EXPECT_EQ(text(invoke("read_shared_auth")), "null");
  EXPECT_EQ(lookup_with_secret_tool(kHostItem), "\xff\xfe secret");

  // Locked: libsecret alone would call it "no item".
  remove_items(kHostItem);
  store_with_secret_tool(kHostItem, "kept secret");
  EXPECT_EQ(text(invoke("write_shared_auth", {{"content", "session"}})), "true");
  lock_default_collection();
  auto locked = sign(kChallenge);
  const bool read_while_locked = text(invoke("read_shared_auth")) == "null";
  // The replies are collected while the collection is locked and checked after it is unlocked,
  // because the secret-tool lookups further down need to read the items again.
  const std::string write_while_locked = text(invoke("write_shared_auth", {{"content", "other"}}));
  unlock_default_collection();
  EXPECT_TRUE(text(locked).starts_with(prefix)) << text(locked);
  EXPECT_TRUE(read_while_locked);
  // The refusal names the store's reason, so the page can tell the user what to do.
  EXPECT_TRUE(write_while_locked.starts_with("error: could not store the shared session in the credential store: "))
      << write_while_locked;
  EXPECT_GT(write_while_locked.size(),
            std::string("error: could not store the shared session in the credential store: ").size());
  EXPECT_EQ(lookup_with_secret_tool(kHostItem), "kept secret");
  EXPECT_EQ(count_items(kHostItem), 1);
  EXPECT_EQ(lookup_with_secret_tool(kSessionItem), "session");
}

TEST_F(KeyringCommands, AFailingRandomSourceIsAnErrorReply) {
  auto failing = [](std::span<std::uint8_t>) -> Status { return fail("getrandom: Function not implemented"); };
  // Called directly, since invoke has no way to pass a random source. SetUp removed the host
  // secret, so signing has to generate one and meets the failure; nothing is stored.
  auto signature = sign_pellwick_host_challenge("main", kChallenge, failing);
  ASSERT_FALSE(signature);
  EXPECT_EQ(signature.error(), "could not generate a host secret: getrandom: Function not implemented");
  EXPECT_EQ(count_items(kHostItem), 0);
}

TEST_F(KeyringCommands, OnlyTheMainWindowMayUseThem) {
  store_with_secret_tool(kSessionItem, "session");
  const std::string signing = "error: Pellwick host signing is available only to the main window";
  const std::string shared = "error: Shared authentication is available only to the main window";
  const std::pair<std::string, fw::Json> calls[] = {
      {"sign_pellwick_host_challenge", {{"challenge", kChallenge}}},
      {"sign_wendrel_host_challenge", {{"challenge", kChallenge}}},
      {"read_shared_auth", fw::Json::object()},
      {"write_shared_auth", {{"content", "forged"}}},
      {"clear_shared_auth", fw::Json::object()},
  };
  for (const auto& [command, args] : calls) {
    const auto& refusal = command.starts_with("sign") ? signing : shared;
    EXPECT_EQ(text(invoke(command, args, "pellwick-popout")), refusal) << command;
    // The label comparison is exact: "Main" with a capital is refused like a pop-out.
    EXPECT_EQ(text(invoke(command, args, "Main")), refusal) << command;
    // The label is right here, but the last argument makes the caller something other than a
    // WebviewWindow, which is refused with a text of its own.
    EXPECT_EQ(text(app_->invoke("main", command, args, false)), "error: current webview is not a WebviewWindow")
        << command;
  }
  // The argument is decoded before the guard runs.
  EXPECT_EQ(text(invoke("write_shared_auth", fw::Json::object(), "pellwick-popout")),
            "error: command write_shared_auth missing required key content");
  EXPECT_EQ(count_items(kHostItem), 0);
  EXPECT_EQ(lookup_with_secret_tool(kSessionItem), "session");
}

TEST_F(KeyringCommands, SharedSessionIsWrittenReadReplacedAndCleared) {
  EXPECT_EQ(text(invoke("read_shared_auth")), "null");
  // clear answers whether there was something to remove: false here, true once a session is
  // stored.
  EXPECT_EQ(text(invoke("clear_shared_auth")), "false");

  // Quotes, a backslash, non-ASCII letters and trailing whitespace must come back byte for byte;
  // the text happens to be JSON but is stored as an opaque string.
  const std::string content = R"({"token":"a\"b","name":"Åsa ✓"})"
                              "\n  ";
  EXPECT_EQ(text(invoke("write_shared_auth", {{"content", "first"}})), "true");
  EXPECT_EQ(text(invoke("write_shared_auth", {{"content", content}})), "true");
  EXPECT_EQ(count_items(kSessionItem), 1);
  EXPECT_EQ(text(invoke("read_shared_auth")), fw::Json(content).dump());
  EXPECT_EQ(lookup_with_secret_tool(kSessionItem), content);

  EXPECT_EQ(text(invoke("clear_shared_auth")), "true");
  EXPECT_EQ(text(invoke("read_shared_auth")), "null");
  EXPECT_EQ(text(invoke("clear_shared_auth")), "false");
  EXPECT_EQ(count_items(kSessionItem), 0);
  EXPECT_EQ(text(invoke("write_shared_auth", {{"content", ""}})), "true");
  // An empty session is still a session: it reads as an empty string, where a cleared one reads as
  // null.
  EXPECT_EQ(text(invoke("read_shared_auth")), "\"\"");
}

TEST_F(KeyringCommands, ASessionThatWouldNotReadBackIsRefusedAndTheStoredOneStays) {
  EXPECT_EQ(text(invoke("write_shared_auth", {{"content", "kept"}})), "true");
  // The explicit lengths 6 and 1 keep the NUL, at which a plain const char* would end the string.
  // C3 opens a two-byte sequence that the space after it does not complete; ED A0 80 would be
  // U+D800.
  const std::pair<std::string, std::string> refused[] = {
      {std::string("tok\0en", 6), "error: The shared session cannot be stored: it holds a NUL character"},
      {std::string("\0", 1), "error: The shared session cannot be stored: it holds a NUL character"},
      {"bad \xC3 byte", "error: The shared session cannot be stored: it is not valid UTF-8"},
      {"\xED\xA0\x80", "error: The shared session cannot be stored: it is not valid UTF-8"},  // a lone surrogate
  };
  for (const auto& [content, expected] : refused) {
    EXPECT_EQ(text(invoke("write_shared_auth", {{"content", content}})), expected);
    EXPECT_EQ(text(invoke("read_shared_auth")), "\"kept\"");
  }
  EXPECT_EQ(count_items(kSessionItem), 1);

  // The store refuses the same texts itself, whoever writes them.
  auto entry = open_credential_entry({kService, kHostUser, kHostTarget});
  ASSERT_TRUE(entry) << entry.error();
  // Writing through the entry skips the command's own check, so this message, which differs from
  // the command's, comes from the store layer.
  const auto written = entry->write(std::string("a\0b", 3));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "the secret cannot be stored: it holds a NUL character");
  EXPECT_EQ(count_items(kHostItem), 0);
}

TEST_F(KeyringCommands, ItemsOfOtherClientsAreTheSameItems) {
  // One written plainly, one carrying an extra attribute of its writer's: both match.
  store_with_secret_tool(kSessionItem, "from a sibling");
  EXPECT_EQ(text(invoke("read_shared_auth")), "\"from a sibling\"");
  auto tagged = kSessionItem;
  tagged["application"] = "sibling";
  store_with_secret_tool(tagged, "from another sibling");
  // The extra attribute makes the second item distinct for secret-tool, so storing it does not
  // replace the first, while a search by the three attributes finds both.
  ASSERT_EQ(count_items(kSessionItem), 2);

  // A write leaves one item for the target.
  EXPECT_EQ(text(invoke("write_shared_auth", {{"content", "ours"}})), "true");
  EXPECT_EQ(count_items(kSessionItem), 1);
  EXPECT_EQ(lookup_with_secret_tool(kSessionItem), "ours");

  // An item of another user or target is another item.
  const Attributes neighbour = {{"service", kService}, {"user", kSessionUser}, {"target", "shared-session"}};
  // Service and user are the same and only the target differs, so a clear that matched on fewer
  // attributes would remove this one too.
  store_with_secret_tool(neighbour, "neighbour");
  EXPECT_EQ(text(invoke("clear_shared_auth")), "true");
  EXPECT_EQ(count_items(kSessionItem), 0);
  EXPECT_EQ(lookup_with_secret_tool(neighbour), "neighbour");
  EXPECT_EQ(text(invoke("read_shared_auth")), "null");
}

}  // namespace
