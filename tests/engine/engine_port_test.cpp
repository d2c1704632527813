/*
 * Checks how the engine port is chosen, stored and validated, and how a busy port is traced to the
 * program holding it. The port tests point HOME and XDG_CONFIG_HOME at temporary folders, write
 * shell.db through the save functions or directly with SQLite, and read the result back. The owner
 * tests use real loopback sockets, a child process and sample /proc/net tables. Environment
 * variables are shared by the whole process, so tests that depend on them set them first.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "main/engine/engine_port.hpp"
#include "main/log/desktop_log.hpp"
#include "platform/port_owner.hpp"
#include "support/loopback_listener.hpp"
#include "support/temp_folder.hpp"

using namespace corvane;
using corvane::testing::free_loopback_port;
using corvane::testing::LoopbackListener;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// HOME and XDG_CONFIG_HOME in a fresh folder, PELLWICK_ENGINE_PORT unset.
struct IsolatedSettings {
  // Built before the constructor body runs, which needs its path for the variables.
  corvane::testing::TempFolder folder;
  IsolatedSettings() {
    ::setenv("HOME", (folder / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    ::unsetenv("PELLWICK_ENGINE_PORT");
  }
  // The same folder that corvane_settings_dir derives from XDG_CONFIG_HOME, so values saved here
  // are seen by pellwick_engine_port. It is not created here; tests that write files into it
  // directly make it first.
  fs::path settings() const { return folder / "config/corvane"; }
};

// Taken from the running executable, so the expected text stays right if the test binary is
// renamed.
std::string own_program_name() { return fs::read_symlink("/proc/self/exe").filename().string(); }

// Builds the whole expected message, so a change to its wording in the code has to be repeated
// here.
std::string busy_text(std::uint16_t port, const std::string& holder) {
  return "Port " + std::to_string(port) + " (Corvane's Pellwick engine) is already in use by " + holder +
         ". Close that program and start Corvane again, or choose a free port in Settings > Ports (or set "
         "PELLWICK_ENGINE_PORT).";
}

}  // namespace

TEST(EnginePort, ParsePortAcceptsOnlyAPlusAndDigitsOfANonZeroPort) {
  // Blanks around the number, one plus sign and leading zeros are accepted: "+005173" gives 5173.
  // "065536" has a leading zero but is one above the largest port, so digits are judged by value
  // and not by length.
  const std::pair<const char*, std::optional<std::uint16_t>> cases[] = {
      {" +9000 ", 9000},
      {"+005173", 5173},
      {"0000000000080", 80},
      {"65535", 65535},
      {"\t1\n", 1},
      {"0", std::nullopt},
      {"-1", std::nullopt},
      {"+", std::nullopt},
      {"", std::nullopt},
      {"70000", std::nullopt},
      {"065536", std::nullopt},
      {"9000x", std::nullopt},
      {"90 00", std::nullopt},
      {"++9000", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_port(text), expected) << '"' << text << '"';
  // The digit rule of record URLs is not trimmed.
  EXPECT_EQ(parse_port_digits(" 9000"), std::nullopt);
  // The plus sign and digits follow the same rule as parse_port; only the trimming differs.
  EXPECT_EQ(parse_port_digits("+9000"), 9000);
}

TEST(EnginePort, EffectivePortIsTheVariableThenTheSavedPortThenTheDefault) {
  IsolatedSettings isolated;
  struct Case {
    const char* variable;  // nullptr: unset
    std::optional<std::uint16_t> saved;
    std::uint16_t effective;
    // True when the variable supplied the port, not merely when it is set: "0" is set but
    // unusable, so the saved port wins and this is false.
    bool env_override;
  };
  // " +9000 " beats the saved 9100, while "70000" falls back to it. "-1" with nothing saved falls
  // through to 8767. The variable may name port 80, though saving refuses that port.
  const Case cases[] = {
      {" +9000 ", 9100, 9000, true},     {"80", std::nullopt, 80, true}, {"0", 9100, 9100, false},
      {"-1", std::nullopt, 8767, false}, {"70000", 9100, 9100, false},   {"9000x", std::nullopt, 8767, false},
      {"   ", 9100, 9100, false},        {nullptr, 9100, 9100, false},   {nullptr, std::nullopt, 8767, false},
  };
  for (const auto& c : cases) {
    // Each case sets or clears both sources, so nothing carries over from the case before.
    // Deleting when nothing is saved must succeed too.
    if (c.saved) {
      ASSERT_TRUE(save_pellwick_port(isolated.settings(), *c.saved));
    } else {
      ASSERT_TRUE(delete_saved_pellwick_port(isolated.settings()));
    }
    if (c.variable) {
      ::setenv("PELLWICK_ENGINE_PORT", c.variable, 1);
    } else {
      ::unsetenv("PELLWICK_ENGINE_PORT");
    }
    EXPECT_EQ(pellwick_engine_port(), c.effective) << (c.variable ? c.variable : "(unset)");
    EXPECT_EQ(pellwick_port_env_override(), c.env_override) << (c.variable ? c.variable : "(unset)");
  }
}

TEST(EnginePort, TheSettingsFolderIsTheAbsoluteConfigHomeElseHome) {
  // Sets the variables itself instead of using IsolatedSettings, because the folder lookup is what
  // is being tested and each step changes one of its inputs.
  corvane::testing::TempFolder folder;
  ::unsetenv("PELLWICK_ENGINE_PORT");
  ::setenv("HOME", (folder / "home").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
  EXPECT_EQ(corvane_settings_dir(), folder / "config/corvane");
  ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
  // The XDG rules tell programs to ignore a relative path here, so the lookup moves on to .config
  // under HOME.
  EXPECT_EQ(corvane_settings_dir(), folder / "home/.config/corvane");
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("HOME");
  EXPECT_EQ(corvane_settings_dir(), std::nullopt);
  // Without a settings folder the effective port still resolves.
  EXPECT_EQ(pellwick_engine_port(), 8767);
}

TEST(EnginePort, ShellDbKeepsOneSavedPortAndEveryReadCreatesItsTable) {
  IsolatedSettings isolated;
  // The folder does not exist yet, so this read has to create it along with the database, which
  // the next check confirms.
  EXPECT_EQ(saved_pellwick_port(isolated.settings()), std::nullopt);
  EXPECT_TRUE(fs::exists(isolated.settings() / "shell.db"));
  ASSERT_TRUE(save_pellwick_port(isolated.settings(), 9000));
  // The second save replaces the first instead of adding a row, so the read below gives 9001.
  ASSERT_TRUE(save_pellwick_port(isolated.settings(), 9001));
  EXPECT_EQ(saved_pellwick_port(isolated.settings()), 9001);
  // The table's own check refuses what validation would.
  auto refused = save_pellwick_port(isolated.settings(), 80);
  ASSERT_FALSE(refused);
  // SQLite's own message has to reach the caller, which shows that the table refused the value.
  EXPECT_NE(refused.error().find("CHECK constraint failed"), std::string::npos) << refused.error();
  // The refused save must leave the earlier port in place.
  EXPECT_EQ(saved_pellwick_port(isolated.settings()), 9001);
  ASSERT_TRUE(delete_saved_pellwick_port(isolated.settings()));
  ASSERT_TRUE(delete_saved_pellwick_port(isolated.settings()));  // no row is no error
  EXPECT_EQ(saved_pellwick_port(isolated.settings()), std::nullopt);
}

TEST(EnginePort, ADamagedShellDbIsSetAsideLoggedAndRebuilt) {
  IsolatedSettings isolated;
  const fs::path log = isolated.folder / "shell.log";
  // The log path belongs to the whole process, so one that is already set is kept. The log check
  // at the end runs only if this test's path is in use.
  if (!desktop_log_path()) set_desktop_log_path(log);
  fs::create_directories(isolated.settings());
  // The text does not begin with the SQLite file header, so SQLite reports that the file is no
  // database.
  const std::string garbage = "this is not an SQLite database, just bytes left by a failed disk";
  { std::ofstream(isolated.settings() / "shell.db") << garbage; }

  ASSERT_TRUE(save_pellwick_port(isolated.settings(), 9100)) << "the save goes to a rebuilt shell.db";
  EXPECT_EQ(saved_pellwick_port(isolated.settings()), 9100);
  // The save and the read above both opened shell.db. A second file here would mean the rebuilt
  // database was taken for damaged as well.
  std::vector<fs::path> aside;
  for (const auto& entry : fs::directory_iterator(isolated.settings())) {
    if (entry.path().filename().string().starts_with("shell.db.corrupt-")) aside.push_back(entry.path());
  }
  ASSERT_EQ(aside.size(), 1u) << "set aside once, not at every open";
  // The suffix has eight digits, a T, six digits and a Z, which keeps the name free of characters
  // that are awkward in file names.
  EXPECT_TRUE(std::regex_match(aside[0].filename().string(), std::regex(R"(shell\.db\.corrupt-\d{8}T\d{6}Z)")))
      << aside[0];
  // Compares the full contents, so setting the file aside may not truncate or rewrite it.
  std::ifstream kept(aside[0]);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), garbage)
      << "the damaged bytes are kept as they were";
  if (desktop_log_path() == log) {
    std::ifstream lines(log);
    const std::string text(std::istreambuf_iterator<char>(lines), {});
    EXPECT_NE(text.find("shell.db was damaged; set it aside as " + aside[0].string()), std::string::npos) << text;
  }
}

TEST(EnginePort, ASavedValueThatIsNoUsablePortCountsAsNone) {
  // A shell.db written by someone else, whose table has no check.
  for (const char* value : {"80", "'9000'", "9000.5", "70000", "NULL"}) {
    // A fresh folder for each value, so the CREATE TABLE below never meets a table from the
    // previous round.
    IsolatedSettings isolated;
    fs::create_directories(isolated.settings());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((isolated.settings() / "shell.db").c_str(), &db), SQLITE_OK);
    // The port column has no declared type, so SQLite stores values as given: '9000' stays text
    // and 9000.5 stays a real number. With an integer column the text would be converted to 9000
    // and the case would be lost.
    const std::string sql = std::string(
                                "CREATE TABLE app_ports (role TEXT PRIMARY KEY, port, updated_at TEXT);"
                                "INSERT INTO app_ports VALUES ('pellwick-engine', ") +
                            value + ", 'x');";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    EXPECT_EQ(saved_pellwick_port(isolated.settings()), std::nullopt) << value;
  }
  IsolatedSettings unwritable;
  // SQLite cannot open a folder as a database. Reading then counts as no saved port, while saving
  // has to report the failure.
  fs::create_directories(unwritable.settings() / "shell.db");  // a folder where the file should be
  EXPECT_EQ(saved_pellwick_port(unwritable.settings()), std::nullopt);
  EXPECT_FALSE(save_pellwick_port(unwritable.settings(), 9000));
}

TEST(EnginePort, AReadDuringAnotherConnectionsWriteWaitsInsteadOfFindingNoPort) {
  IsolatedSettings isolated;
  ASSERT_TRUE(save_pellwick_port(isolated.settings(), 9444));
  // A separate raw connection stands in for another process that is writing.
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open((isolated.settings() / "shell.db").c_str(), &writer), SQLITE_OK);
  // Takes the lock without changing a row, so 9444 is the right answer throughout and the test
  // turns on whether the reader waits.
  ASSERT_EQ(sqlite3_exec(writer, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  std::thread commit([writer] {
    std::this_thread::sleep_for(500ms);  // the reader is waiting on the lock by now
    sqlite3_exec(writer, "COMMIT", nullptr, nullptr, nullptr);
  });
  // Giving up at once on a busy database would return no port here, and the caller would silently
  // use the default.
  EXPECT_EQ(saved_pellwick_port(isolated.settings()), 9444);
  // The thread uses the writer connection, so it has to finish before that connection is closed.
  commit.join();
  sqlite3_close(writer);
}

TEST(EnginePort, ValidatePortRefusesTheSystemPorts) {
  // The name passed in becomes part of the message, so the text is compared in full.
  EXPECT_EQ(validate_port("Pellwick engine", 80),
            std::optional<std::string>("The Pellwick engine port must be between 1024 and 65535 (got 80)."));
  EXPECT_EQ(validate_port("Pellwick engine", 0),
            std::optional<std::string>("The Pellwick engine port must be between 1024 and 65535 (got 0)."));
  // 1023 and 1024 sit on either side of the lower limit; 65535 is the upper one and is itself
  // allowed.
  EXPECT_EQ(validate_port("Pellwick engine", 1023).has_value(), true);
  EXPECT_EQ(validate_port("Pellwick engine", 1024), std::nullopt);
  EXPECT_EQ(validate_port("Pellwick engine", 65535), std::nullopt);
}

TEST(EnginePort, ProbeAnswersOnlyForAListeningLoopbackAddress) {
  // Holds a real listening socket until close is called, which lets the same port be probed in
  // both states.
  LoopbackListener listener;
  EXPECT_TRUE(probe_loopback_port("127.0.0.1:" + std::to_string(listener.port)));
  EXPECT_TRUE(probe_loopback_port(listener.port));
  for (const std::string text :
       {std::string("127.0.0.1:"), std::string("127.0.0.1"), std::string("localhost:1"),
        "127.0.0.1:+" + std::to_string(listener.port), std::string("127.0.0.1:99999"), std::string("nonsense")}) {
    EXPECT_FALSE(probe_loopback_port(text)) << text;
  }
  listener.close();
  // Nothing listens on the port any more, so the probe's connection is refused.
  EXPECT_FALSE(probe_loopback_port(listener.port));
}

TEST(PortOwner, ListeningRowsAreMatchedOnTheWholePortInBothTables) {
  // 8767 is 0x223F, 18767 is 0x494F.
  const std::string tcp =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
      "   0: 00000000:494F 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 111 1 0\n"
      "   1: 0100007F:223F 0100007F:9C40 01 00000000:00000000 00:00000000 00000000  1000        0 222 1 0\n"
      "   2: 0100007F:223F 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 333 1 0\n";
  const std::string tcp6 =
      "  sl  local_address                         remote_address                        st tx_queue rx_queue tr "
      "tm->when retrnsmt   uid  timeout inode\n"
      "   0: 00000000000000000000000000000000:223F 00000000000000000000000000000000:0000 0A 00000000:00000000 "
      "00:00000000 00000000  1000        0 444 1 0\n";
  // Row 1 has the same local port but state 01, an established connection, so it is skipped. Row 2
  // has state 0A, listening, and gives inode 333.
  EXPECT_EQ(listening_inodes(tcp, 8767), (std::vector<unsigned long>{333}));
  // 18767 ends in the digits 8767, so a match on part of the number would mix up the two ports.
  EXPECT_EQ(listening_inodes(tcp, 18767), (std::vector<unsigned long>{111}));
  // The IPv6 address is 32 hex digits long instead of 8, so the port has to be found after the
  // colon and not at a fixed column.
  EXPECT_EQ(listening_inodes(tcp6, 8767), (std::vector<unsigned long>{444}));
  // 40000 is 0x9C40, which appears in row 1 as the remote port; remote ports must not count.
  EXPECT_TRUE(listening_inodes(tcp, 40000).empty());
  // Lines with too few columns are passed over without an error.
  EXPECT_TRUE(listening_inodes("garbage\n\n", 8767).empty());
}

TEST(PortOwner, AFreePortHasNoOwnerAndAHeldOneNamesItsProgram) {
  EXPECT_EQ(describe_port_owner(free_loopback_port()), std::nullopt);

  LoopbackListener own;
  // The holder is this test process, so its own executable name is expected.
  EXPECT_EQ(describe_port_owner(own.port), busy_text(own.port, "another program (" + own_program_name() + ")"));

  // Another process: found through its descriptors.
  const std::uint16_t port = free_loopback_port();
  // The child becomes a node server on the chosen port. If node cannot be started, _exit ends the
  // child at once, so it does not go on to run the remaining tests as a second copy.
  const pid_t node = ::fork();
  if (node == 0) {
    const std::string script = "require('net').createServer().listen(" + std::to_string(port) +
                               ", '127.0.0.1', () => console.log('up'))";
    ::execlp("node", "node", "-e", script.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Node needs time to start, so the port is probed until it answers. After 15 seconds the loop
  // ends anyway and the comparison below fails instead of hanging.
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  while (!probe_loopback_port(port) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
  // Has to run while the child is alive, as killing it frees the port and removes its /proc entry.
  const auto described = describe_port_owner(port);
  // Read from the child instead of assumed to be "node", since the command on PATH may be a link
  // to a program of another name.
  const std::string node_name = fs::read_symlink("/proc/" + std::to_string(node) + "/exe").filename().string();
  ::kill(node, SIGKILL);
  ::waitpid(node, nullptr, 0);
  EXPECT_EQ(described, busy_text(port, "another program (" + node_name + ")"));
}

TEST(PortOwner, ConnectionsLeftInTimeWaitDoNotMakeAPortBusy) {
  LoopbackListener listener;
  const std::uint16_t port = listener.port;
  // Client and server share this one thread. That works because the kernel completes the
  // connection from the listen queue, so connect returns before accept is called.
  const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const int accepted = ::accept(listener.fd, nullptr, nullptr);
  ASSERT_GE(accepted, 0);
  // The listening side closes first, so its port is the one left in TIME_WAIT.
  ::close(accepted);
  listener.close();
  char byte;
  // A read of 0 bytes means the server side's close has arrived. Closing the client after this
  // makes the server side the one that closed first.
  ASSERT_EQ(::read(client, &byte, 1), 0);
  ::close(client);
  // The port still has a connection in TIME_WAIT but no listener, so it counts as free.
  EXPECT_EQ(describe_port_owner(port), std::nullopt);
}
