#pragma once
// One private session bus and one unlocked keyring for a whole test program. Linking
// private_keyring.cpp registers them as a GoogleTest environment: both start before the
// first test (so before any GLib call has picked a bus) and are ended by their pids after
// the last one. The bus activates nothing, so no helper outlives the program and an
// unlock prompt fails at once instead of waiting for a user.
#include <map>
#include <string>
#include <vector>

namespace corvane::testing {

using Attributes = std::map<std::string, std::string>;

struct ToolRun {
  int exit_code = -1;
  std::string output;  // standard output only
};

// Runs a program looked up in PATH, with `input` on its standard input, and waits for it.
ToolRun run_tool(const std::vector<std::string>& argv, const std::string& input = "");

// Straight over D-Bus, not through the shell's own client:
// the items (locked or not) that carry at least `attributes`;
int count_items(const Attributes& attributes);
// deletes them;
void remove_items(const Attributes& attributes);
// locks the default collection, as the user's lock would;
void lock_default_collection();
// and unlocks it again with the keyring's password.
void unlock_default_collection();

}  // namespace corvane::testing
