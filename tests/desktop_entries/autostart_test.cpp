/*
 * Checks the desktop entry that starts the program with the session: its exact bytes, how GLib
 * reads it and what the program receives when it is launched. The fixture works in a private XDG
 * tree, where each test switches autostart on or off and then looks at the entry file and its
 * folder. Launching proves that the quoting works, while the byte comparison pins the form that
 * simpler launchers see. The remaining tests cover replacing, removing, failures with their
 * messages, and where the configuration folder is found.
 */
#include "platform/autostart.hpp"

#include <gio/gdesktopappinfo.h>

#include "xdg_tree.hpp"

using namespace corvane;
using namespace corvane::testing;

namespace {

class Autostart : public XdgTree {
 protected:
  fs::path entry() const { return config / "autostart" / "com.orvinta.corvane.desktop"; }

  // The entry's Exec value as GLib's key-file reader returns it.
  std::string exec_value() const {
    // Reading the key undoes only the escapes of the file format. Shell quoting and doubled
    // percent signs are still in the returned string.
    GKeyFile* file = g_key_file_new();
    GError* error = nullptr;
    std::string exec;
    if (!g_key_file_load_from_file(file, entry().c_str(), G_KEY_FILE_NONE, &error)) {
      ADD_FAILURE() << "entry does not load: " << error->message;
      g_error_free(error);
    } else if (gchar* value = g_key_file_get_string(file, "Desktop Entry", "Exec", &error)) {
      exec = value;
      g_free(value);
    } else {
      ADD_FAILURE() << "no Exec: " << error->message;
      g_error_free(error);
    }
    g_key_file_free(file);
    return exec;
  }

  // Splits a command line by shell rules. A line that does not parse gives no words, so a
  // comparison with the expected arguments fails instead of crashing.
  static std::vector<std::string> shell_words(const std::string& line) {
    gchar** argv = nullptr;
    std::vector<std::string> words;
    if (g_shell_parse_argv(line.c_str(), nullptr, &argv, nullptr)) {
      for (gchar** word = argv; *word != nullptr; ++word) words.emplace_back(*word);
      g_strfreev(argv);
    }
    return words;
  }

  // Starts the entry the way a session's autostart does and returns what the program got.
  std::vector<std::string> launch_entry() const {
    // GLib does the whole job of a launcher here: it undoes the file's escapes, expands field
    // codes and removes the quoting. A mistake in any of these layers shows up as wrong arguments.
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry().c_str());
    if (info == nullptr) {
      ADD_FAILURE() << "GLib does not accept the entry:\n" << read_text(entry());
      return {};
    }
    GError* error = nullptr;
    if (!g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error)) {
      ADD_FAILURE() << "launch failed: " << error->message;
      g_error_free(error);
      g_object_unref(info);
      return {};
    }
    g_object_unref(info);
    return launched_args();
  }
};

TEST_F(Autostart, EntryStartsTheProgramWithMinimizedWhateverItsPath) {
  for (const auto& folder : awkward_program_folders()) {
    SCOPED_TRACE(folder);
    const fs::path program = root / "install" / folder / "corvane";
    make_recording_program(program);

    ASSERT_TRUE(set_autostart(program.string(), true)) << folder;
    EXPECT_TRUE(autostart_enabled());
    const std::vector<std::string> expected = {program.string(), "--minimized"};
    // Shell splitting knows nothing of field codes and would leave "%%" doubled, so a folder with
    // a percent sign is checked by the launch alone.
    if (folder.find('%') == std::string::npos) {
      // Without field codes the Exec line is plain shell words.
      EXPECT_EQ(shell_words(exec_value()), expected);
    }
    EXPECT_EQ(launch_entry(), expected);
  }
}

TEST_F(Autostart, EntryNamesTheProductAndIsAnApplication) {
  // Exec lines as written: a path that holds no reserved character stands bare (launchers
  // that take the first word literally read it right), any other is quoted for the command
  // line; then the string escapes of the file; a literal '%' is doubled so that it is no
  // field code.
  struct Case {
    std::string path;
    std::string exec;
  };
  // The two layers of escaping multiply. In "/opt/a\b" the command line quoting doubles the
  // backslash and the file format doubles both again, which makes four; "$" becomes "\$" and then
  // "\\$".
  std::vector<Case> cases = {
      {"/opt/Corvane/corvane", "Exec=/opt/Corvane/corvane --minimized"},
      {"/opt/Cor=vane+1,@\xC3\xA9/corvane", "Exec=/opt/Cor=vane+1,@\xC3\xA9/corvane --minimized"},
      {"/opt/100%u/corvane", "Exec=/opt/100%%u/corvane --minimized"},
      {"/opt/a\\b/corvane", R"(Exec="/opt/a\\\\b/corvane" --minimized)"},
      {"/opt/$x \"q\" `b`/corvane", R"(Exec="/opt/\\$x \\"q\\" \\`b\\`/corvane" --minimized)"},
      {"/opt/tab\tnew\nline/corvane", R"(Exec="/opt/tab\tnew\nline/corvane" --minimized)"},
  };
  // These characters force the quotes but need no backslash inside them, so the path appears
  // unchanged between the quotes.
  for (const char reserved : std::string_view(" '><~|&;*?#()")) {
    const std::string path = std::string("/opt/a") + reserved + "b/corvane";
    cases.push_back({path, "Exec=\"" + path + "\" --minimized"});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ASSERT_TRUE(set_autostart(c.path, true));
    // The whole file is compared, so an added key or a changed order fails as well.
    EXPECT_EQ(read_text(entry()), std::string("[Desktop Entry]\n"
                                              "Type=Application\n"
                                              "Name=Corvane\n") +
                                      c.exec + "\n");
  }
}

TEST_F(Autostart, EnablingAgainWithAnotherPathReplacesTheEntry) {
  ASSERT_TRUE(set_autostart("/old place/corvane", true));
  ASSERT_TRUE(set_autostart("/new place/corvane", true));
  EXPECT_EQ(shell_words(exec_value()), (std::vector<std::string>{"/new place/corvane", "--minimized"}));
  // The folder holds nothing but the entry, so replacing it left no temporary file behind.
  EXPECT_EQ(names_in(entry().parent_path()), std::vector<std::string>{"com.orvinta.corvane.desktop"});
}

TEST_F(Autostart, DisablingDeletesTheEntryAndKeepsOthers) {
  write_text(config / "autostart" / "other.desktop", "[Desktop Entry]\n");
  ASSERT_TRUE(set_autostart("/opt/corvane", true));
  ASSERT_TRUE(set_autostart("/opt/corvane", false));
  EXPECT_FALSE(autostart_enabled());
  EXPECT_EQ(names_in(entry().parent_path()), std::vector<std::string>{"other.desktop"});
}

// Switching off what was never on is a success, not an error.
TEST_F(Autostart, DisablingWithoutAnEntryTouchesNothing) {
  EXPECT_FALSE(autostart_enabled());
  EXPECT_TRUE(set_autostart("/opt/corvane", false));
  EXPECT_FALSE(fs::exists(config)) << "disabling must not create folders";
}

TEST_F(Autostart, AnyFileAtTheEntryPathCountsAsEnabled) {
  // The explicit length keeps the text after the leading zero byte, which would otherwise end the
  // string at once.
  const std::vector<std::string> contents = {"", std::string("\0\xff not an entry", 16),
                                             "[Desktop Entry]\nExec=/elsewhere\n"};
  for (const auto& content : contents) {
    write_text(entry(), content);
    EXPECT_TRUE(autostart_enabled());
    ASSERT_TRUE(set_autostart("/opt/corvane", false));
    EXPECT_FALSE(fs::exists(entry()));
  }
  // A link whose target is gone is still an entry to remove.
  fs::create_symlink(root / "gone", entry());
  EXPECT_TRUE(autostart_enabled());
  ASSERT_TRUE(set_autostart("/opt/corvane", false));
  // is_symlink looks at the link itself. exists() follows it and would be false for a dangling
  // link even if the link were still there.
  EXPECT_FALSE(fs::is_symlink(entry()));
}

TEST_F(Autostart, FailuresNameWhatFailedAndLoseNothing) {
  // Something that is not a file where the entry goes: the write fails and it survives.
  fs::create_directories(entry() / "keep");
  // A folder with something in it can be neither replaced by a file nor removed as one, so it
  // makes both writing and removing fail.
  auto written = set_autostart("/opt/corvane", true);
  ASSERT_FALSE(written);
  // rfind with position 0 tests for a prefix. The system's own reason follows the colon and is
  // left open.
  EXPECT_EQ(written.error().rfind("could not write the autostart entry " + entry().string() + ": ", 0), 0u)
      << written.error();
  EXPECT_TRUE(fs::is_directory(entry() / "keep"));
  EXPECT_EQ(names_in(entry().parent_path()), std::vector<std::string>{"com.orvinta.corvane.desktop"});

  auto removed = set_autostart("/opt/corvane", false);
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().rfind("could not remove the autostart entry " + entry().string() + ": ", 0), 0u)
      << removed.error();
  // Clears the autostart folder so that a plain file can take its name in the next step.
  fs::remove_all(entry().parent_path());

  // The folder cannot be made: a file stands in its place.
  write_text(config / "autostart", "a file");
  auto folder = set_autostart("/opt/corvane", true);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().rfind("could not create the autostart folder " + (config / "autostart").string() + ": ", 0),
            0u)
      << folder.error();
  fs::remove(config / "autostart");

  // A path that no desktop entry can hold is refused before anything is written.
  for (const std::string& bad : {std::string(), std::string("/opt/\xff\xfe/corvane")}) {
    // The empty path and the one that is not valid UTF-8 get the same message, and the check on
    // the entry shows that no file was left.
    auto refused = set_autostart(bad, true);
    ASSERT_FALSE(refused);
    EXPECT_EQ(
        refused.error().rfind("could not write the autostart entry " + entry().string() + ": the program path", 0), 0u)
        << refused.error();
    EXPECT_FALSE(fs::exists(entry()));
  }
}

// With neither variable set there is no place to look. The query answers plainly that autostart is
// off, while the attempt to switch it on says why it failed.
TEST_F(Autostart, WithoutAnyConfigurationFolderNothingIsEnabled) {
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("HOME");
  EXPECT_FALSE(autostart_enabled());
  auto result = set_autostart("/opt/corvane", true);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().rfind("could not find the autostart folder: ", 0), 0u) << result.error();
}

// A relative value is ignored rather than resolved against the working directory, and the entry
// lands under .config in the home folder. Writing and querying have to agree on that place.
TEST_F(Autostart, RelativeXdgConfigHomeFallsBackToHome) {
  setenv("XDG_CONFIG_HOME", "relative/config", 1);
  ASSERT_TRUE(set_autostart("/opt/corvane", true));
  EXPECT_TRUE(fs::exists(home / ".config/autostart/com.orvinta.corvane.desktop"));
  EXPECT_TRUE(autostart_enabled());
}

}  // namespace
