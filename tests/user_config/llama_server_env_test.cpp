/*
 * Tests how the llama server settings become environment variables, in two steps.
 * read_llama_server_env turns the config file into a fixed list of five variables, each with a
 * value or none. select_unset_env_entries then keeps those that have a value and aren't already
 * set in the environment. Bad settings lead to missing values, not to errors.
 */
#include "user_config/llama_server_env.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace corvane {
namespace {

using testing_support::ScopedEnvironment;
using testing_support::TempFolder;
using testing_support::write_file;

using Values = std::vector<std::optional<std::string>>;
const std::nullopt_t none = std::nullopt;

// Drops the names, so the tables below rely on position: executable, vendor folder, runtime
// folder, models maximum, port.
Values values_of(const std::vector<LlamaServerEnvEntry>& entries) {
  Values values;
  for (const auto& entry : entries) values.push_back(entry.value);
  return values;
}

TEST(LlamaServerEnv, PairsComeInTheirFixedOrder) {
  TempFolder folder;
  const auto entries = read_llama_server_env(folder / "absent.json");
  std::vector<std::string> names;
  for (const auto& entry : entries) names.push_back(entry.variable);
  EXPECT_EQ(names, (std::vector<std::string>{"LLAMA_SERVER_WINDOWS_EXECUTABLE", "LLAMA_SERVER_VENDOR_DIR",
                                             "LLAMA_SERVER_WINDOWS_RUNTIME_DIR", "LLAMA_SERVER_MODELS_MAX",
                                             "LLAMA_SERVER_PORT"}));
  // An absent file still gives five entries, just without values.
  EXPECT_EQ(values_of(entries), Values(5, none));
}

TEST(LlamaServerEnv, ReadsOnlyWellTypedSettings) {
  const auto llama = [](const std::string& body) { return R"({"localServers":{"llamaServer":{)" + body + "}}}"; };
  // Without a usable vendorPath, the vendor folder is the part of exePath before its last
  // separator, and a backslash counts as one: C:\llama\bin\server.exe gives C:\llama\bin. A bare
  // name gives none, while "/server" gives an empty text, which is still a value. Numbers must be
  // written as positive integers, so 8080.0, 1e3, 0 and "3" are dropped, each without affecting
  // its neighbours. Leading byte order marks are skipped, even two.
  const struct {
    std::string content;
    Values expected;
  } cases[] = {
      {llama(R"("exePath":" /opt/llama/bin/server ","vendorPath":"/v","runtimeDir":" /rt ","modelsMax":3,"port":8080)"),
       {"/opt/llama/bin/server", "/v", "/rt", "3", "8080"}},
      {llama(R"("exePath":"C:\\llama\\bin\\server.exe")"),
       {"C:\\llama\\bin\\server.exe", "C:\\llama\\bin", none, none, none}},
      {llama(R"("exePath":"server.exe")"), {"server.exe", none, none, none, none}},
      {llama(R"("exePath":"/server")"), {"/server", "", none, none, none}},
      {llama(R"("exePath":"/a/server","vendorPath":"  ")"), {"/a/server", "/a", none, none, none}},
      {llama(R"("exePath":5,"vendorPath":["/v"],"runtimeDir":"")"), {none, none, none, none, none}},
      {llama(R"("port":8080.0,"modelsMax":"3")"), Values(5, none)},
      {llama(R"("port":0,"modelsMax":-1)"), Values(5, none)},
      {llama(R"("port":1e3,"modelsMax":1)"), {none, none, none, "1", none}},
      {"\xEF\xBB\xBF\xEF\xBB\xBF" + llama(R"("port":9001)"), {none, none, none, none, "9001"}},
      {R"({"localServers":{"llamaServer":[1]}})", Values(5, none)},
      {R"({"localServers":[]})", Values(5, none)},
      {R"([])", Values(5, none)},
      {"{broken", Values(5, none)},
      {"{\"localServers\":{\"llamaServer\":{\"exePath\":\"\xFF\"}}}", Values(5, none)},
  };
  TempFolder folder;
  for (const auto& c : cases) {
    write_file(folder / "corvane.config.json", c.content);
    EXPECT_EQ(values_of(read_llama_server_env(folder / "corvane.config.json")), c.expected) << c.content;
  }
}

// The settings object was once copied, and a copy recurses once per level: a file with a
// deeply nested value beside the settings ended the program at start-up.
TEST(LlamaServerEnv, ADeeplyNestedValueBesideTheSettingsIsReadWithoutRecursion) {
  // The arrays are balanced, so the file is valid JSON and the port must still be found. A parser
  // or destructor that used one call per level would run out of stack here.
  constexpr std::size_t levels = 1'000'000;
  TempFolder folder;
  write_file(folder / "corvane.config.json", R"({"localServers":{"llamaServer":{"port":9001,"notes":)" +
                                                 std::string(levels, '[') + std::string(levels, ']') + "}}}");
  EXPECT_EQ(values_of(read_llama_server_env(folder / "corvane.config.json")), (Values{none, none, none, none, "9001"}));
}

TEST(LlamaServerEnv, InheritedNonBlankValuesWin) {
  ScopedEnvironment environment;
  // Only the port is really taken: 9000 stays and the configured 8080 is left out. A blank value
  // counts as unset, so 4 is used for the models maximum.
  environment.set("LLAMA_SERVER_PORT", "9000");
  environment.set("LLAMA_SERVER_MODELS_MAX", "   ");
  environment.unset("LLAMA_SERVER_WINDOWS_EXECUTABLE");
  environment.unset("LLAMA_SERVER_VENDOR_DIR");
  environment.set("LLAMA_SERVER_WINDOWS_RUNTIME_DIR", "\xFF");  // not valid Unicode: unset
  const std::vector<LlamaServerEnvEntry> entries = {
      {"LLAMA_SERVER_WINDOWS_EXECUTABLE", "/opt/llama/server"},
      {"LLAMA_SERVER_VENDOR_DIR", std::nullopt},
      {"LLAMA_SERVER_WINDOWS_RUNTIME_DIR", "/rt"},
      {"LLAMA_SERVER_MODELS_MAX", "4"},
      {"LLAMA_SERVER_PORT", "8080"},
  };
  // The vendor folder is missing here because its entry has no value, although the variable is
  // unset. The rest keep the order of the input.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"LLAMA_SERVER_WINDOWS_EXECUTABLE", "/opt/llama/server"},
      {"LLAMA_SERVER_WINDOWS_RUNTIME_DIR", "/rt"},
      {"LLAMA_SERVER_MODELS_MAX", "4"},
  };
  EXPECT_EQ(select_unset_env_entries(entries), expected);
}

}  // namespace
}  // namespace corvane
