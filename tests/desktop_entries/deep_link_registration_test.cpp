/*
 * Exercises link scheme registration from both sides: the desktop entry and mimeapps.list it
 * writes, and what GLib and xdg-open do with them. The fixture redirects the XDG folders to a
 * private tree, so a test seeds or registers there and then compares file texts, asks for the
 * registration state, or opens a link. For opened links, a recording program writes down its
 * arguments and the test compares them with the program path and the unchanged link. Failure cases
 * also check what was left unwritten.
 */
#include "platform/deep_link_registration.hpp"

#include "xdg_tree.hpp"

using namespace corvane;
using namespace corvane::testing;

namespace {

class DeepLink : public XdgTree {
 protected:
  void SetUp() override {
    // The base must run first: it creates the private root and points the environment at it, and
    // the program path below is built from that root.
    XdgTree::SetUp();
    // GLib ignores an entry whose program does not exist, so the entries name a real one.
    program = (root / "install" / "corvane").string();
    make_recording_program(program);
  }

  // Both paths follow the folders the base puts in XDG_DATA_HOME and XDG_CONFIG_HOME. Neither file
  // exists until a test writes it or registers a scheme.
  fs::path entry() const { return data / "applications" / "com.orvinta.corvane.desktop"; }
  fs::path list() const { return config / "mimeapps.list"; }

  std::string program;

  // An error is recorded as a test failure and then reads as false, so a caller expecting false
  // still fails when the lookup itself broke. Tests that expect an error call
  // deep_link_is_registered directly.
  bool registered(const char* scheme = "corvane") const {
    auto answer = deep_link_is_registered(scheme);
    EXPECT_TRUE(answer) << answer.error();
    return answer.value_or(false);
  }

  // The default handler that GLib itself resolves for the scheme in this tree.
  std::string glib_default_handler() const {
    // The tool prints one line with the marker, the type, a colon and blank, then the entry name.
    // run_tool sets LC_ALL=C.UTF-8, which keeps that line in English for the search.
    auto out = run_tool({"gio", "mime", "x-scheme-handler/corvane"});
    if (!out) return {};
    const std::string marker = "Default application for ";
    const auto line = out->find(marker);
    if (line == std::string::npos) return {};
    const auto colon = out->find(": ", line);
    const auto end = out->find('\n', colon);
    // Skips the two characters of ": " and stops before the line end, leaving just the entry's
    // file name.
    return out->substr(colon + 2, end - colon - 2);
  }
};

TEST_F(DeepLink, RegisteredLinksStartTheProgramWithTheLink) {
  EXPECT_FALSE(registered());
  // The folder name holds quotes, a dollar sign, backticks, a backslash and blanks, which the Exec
  // line has to quote or escape to keep the path one word.
  const fs::path awkward = root / "install" / "it's \"my\" $dir `x` \\ here" / "corvane";
  make_recording_program(awkward);

  ASSERT_TRUE(deep_link_register("corvane", awkward.string()));
  EXPECT_TRUE(registered());
  EXPECT_EQ(glib_default_handler(), "com.orvinta.corvane.desktop");

  // The %20, & and $ would change or split the link if it were expanded as an Exec field code or
  // passed through a shell, so an exact match proves it travelled untouched.
  const std::string link = "corvane://auth/callback?token=a%20b&refresh=c$d";
  ASSERT_TRUE(run_tool({"gio", "open", link}));
  // launched_args waits for the recording, as the program may still be starting when gio returns.
  // The first element is the program's own path, so the quoting of Exec is checked along with the
  // link.
  EXPECT_EQ(launched_args(), (std::vector<std::string>{awkward.string(), link}));
}

// xdg-open on a desktop it does not recognise (bare window managers, LXQt, LXDE) reads the
// entry itself: the first word of Exec is the program, taken literally.
TEST_F(DeepLink, XdgOpenInItsGenericModeStartsTheProgramWithTheLink) {
  ASSERT_TRUE(deep_link_register("corvane", program));
  const std::string link = "corvane://auth/callback?token=a%20b&refresh=c$d";
  // A display to open on is what sends it to the scheme handlers; no desktop is named.
  ASSERT_TRUE(run_tool({"xdg-open", link}, {"DISPLAY=:0"}));
  EXPECT_EQ(launched_args(), (std::vector<std::string>{program, link}));
}

TEST_F(DeepLink, EntryDeclaresTheSchemeAndTakesTheLinkAsArgument) {
  // This program need not exist, because the test reads the written text and never asks GLib to
  // resolve it.
  ASSERT_TRUE(deep_link_register("corvane", "/opt/Corvane/corvane"));
  EXPECT_EQ(read_text(entry()),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Corvane\n"
            "Exec=/opt/Corvane/corvane %u\n"
            "MimeType=x-scheme-handler/corvane;\n");
  EXPECT_EQ(read_text(list()), "[Default Applications]\nx-scheme-handler/corvane=com.orvinta.corvane.desktop\n");
}

TEST_F(DeepLink, ExistingListKeepsEveryOtherLineAndLosesItsOtherHandler) {
  // The scheme appears under two groups here. Registration has to change the line under [Default
  // Applications] and leave the added association, comments, blank lines and group order as they
  // are.
  const std::string before =
      "# chosen by the user\n"
      "[Added Associations]\n"
      "x-scheme-handler/corvane=other-app.desktop;\n"
      "image/png=viewer.desktop;\n"
      "\n"
      "[Default Applications]\n"
      "text/html=browser.desktop\n"
      "x-scheme-handler/corvane=other-app.desktop;\n"
      "x-scheme-handler/https=browser.desktop\n"
      "\n"
      "[Removed Associations]\n"
      "text/plain=editor.desktop;\n";
  write_text(list(), before);
  // The other handler needs an entry with a program that exists, or GLib would pass over it and
  // the check before registration would not find it.
  write_text(data / "applications" / "other-app.desktop",
             "[Desktop Entry]\nType=Application\nName=Other\nExec=/bin/true %u\nMimeType=x-scheme-handler/corvane;\n");
  EXPECT_FALSE(registered());
  EXPECT_EQ(glib_default_handler(), "other-app.desktop");

  ASSERT_TRUE(deep_link_register("corvane", program));
  std::string after = before;
  // The search text spans two lines so that it finds the default: the same key under [Added
  // Associations] is followed by image/png instead. Only the first line's length is replaced,
  // which keeps the https line.
  after.replace(after.find("x-scheme-handler/corvane=other-app.desktop;\nx-scheme-handler/https"),
                std::string("x-scheme-handler/corvane=other-app.desktop;").size(),
                "x-scheme-handler/corvane=com.orvinta.corvane.desktop");
  EXPECT_EQ(read_text(list()), after);
  EXPECT_TRUE(registered());
  EXPECT_EQ(glib_default_handler(), "com.orvinta.corvane.desktop");
  // The list is the sole file left in the config folder, so no temporary file from the update
  // stayed behind.
  EXPECT_EQ(names_in(config), std::vector<std::string>{"mimeapps.list"});
}

TEST_F(DeepLink, ListEditsPlaceTheDefaultWhereGlibReadsIt) {
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  // Ends with a line feed, so a case whose last line lacks one, such as the corvane-launch case,
  // expects that line to be ended before ours is added.
  const std::string ours = "x-scheme-handler/corvane=com.orvinta.corvane.desktop\n";
  // In the repeated group case both defaults groups end up naming our entry, while the same key
  // under [Other] stays "keep". In the Windows case the untouched lines keep their CR LF and our
  // line ends in a bare LF.
  const Case cases[] = {
      {"no defaults group", "[Added Associations]\na/b=x.desktop;\n",
       "[Added Associations]\na/b=x.desktop;\n\n[Default Applications]\n" + ours},
      {"defaults group without our key",
       "[Default Applications]\na/b=x.desktop\n\n[Added Associations]\nc/d=y.desktop;\n",
       "[Default Applications]\na/b=x.desktop\n" + ours + "\n[Added Associations]\nc/d=y.desktop;\n"},
      {"empty defaults group at the end", "[Default Applications]\n", "[Default Applications]\n" + ours},
      {"key written with blanks", "[Default Applications]\n x-scheme-handler/corvane = x.desktop \n",
       "[Default Applications]\n" + ours},
      {"repeated key and repeated group",
       "[Default Applications]\nx-scheme-handler/corvane=x.desktop\n[Other]\nx-scheme-handler/corvane=keep\n"
       "[Default Applications]\nx-scheme-handler/corvane=y.desktop\n",
       "[Default Applications]\n" + ours + "[Other]\nx-scheme-handler/corvane=keep\n[Default Applications]\n" + ours},
      {"other scheme that shares a prefix", "[Default Applications]\nx-scheme-handler/corvane-launch=z.desktop",
       "[Default Applications]\nx-scheme-handler/corvane-launch=z.desktop\n" + ours},
      {"comment after the last entry stays with the next group",
       "[Default Applications]\na/b=x.desktop\n# next\n[Other]\n",
       "[Default Applications]\na/b=x.desktop\n" + ours + "# next\n[Other]\n"},
      {"windows line ends", "[Default Applications]\r\nx-scheme-handler/corvane=x.desktop\r\na/b=c\r\n",
       "[Default Applications]\r\n" + ours + "a/b=c\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Overwrites the list from the previous case; the desktop entry stays, and registering again
    // over it must succeed.
    write_text(list(), c.before);
    ASSERT_TRUE(deep_link_register("corvane", program));
    EXPECT_EQ(read_text(list()), c.after);
    EXPECT_TRUE(registered());
    EXPECT_EQ(glib_default_handler(), "com.orvinta.corvane.desktop");
  }
}

TEST_F(DeepLink, RegisteredOnlyWhenTheDefaultIsOurExistingEntry) {
  struct Case {
    const char* name;
    std::string list;
    // Whether our desktop file is present. The list alone is not enough, as the last case shows:
    // it names our entry but expects false.
    bool entry_exists;
    bool expected;
  };
  // Within one value the first name decides, so "b.desktop;com.orvinta.corvane.desktop;" is not
  // ours. Between repeated keys the later line decides.
  const Case cases[] = {
      {"ours alone", "[Default Applications]\nx-scheme-handler/corvane=com.orvinta.corvane.desktop\n", true, true},
      {"ours first of several",
       "[Default Applications]\nx-scheme-handler/corvane=com.orvinta.corvane.desktop;b.desktop;\n", true, true},
      {"another first", "[Default Applications]\nx-scheme-handler/corvane=b.desktop;com.orvinta.corvane.desktop;\n",
       true, false},
      {"a later line overrides",
       "[Default Applications]\nx-scheme-handler/corvane=com.orvinta.corvane.desktop\n"
       "x-scheme-handler/corvane=b.desktop\n",
       true, false},
      {"only an added association", "[Added Associations]\nx-scheme-handler/corvane=com.orvinta.corvane.desktop;\n",
       true, false},
      {"default for another scheme", "[Default Applications]\nx-scheme-handler/corvanex=com.orvinta.corvane.desktop\n",
       true, false},
      {"entry deleted since", "[Default Applications]\nx-scheme-handler/corvane=com.orvinta.corvane.desktop\n", false,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_text(list(), c.list);
    if (c.entry_exists) {
      write_text(entry(), "[Desktop Entry]\n");
    } else {
      fs::remove(entry());
    }
    EXPECT_EQ(registered(), c.expected);
  }
  // The last case already removed the entry, so now neither file exists. A missing list must
  // answer false, not an error.
  fs::remove(list());
  EXPECT_FALSE(registered());
  // Schemes are compared without regard to case.
  ASSERT_TRUE(deep_link_register("CorVane", program));
  EXPECT_TRUE(registered("corvane"));
  EXPECT_TRUE(registered("CORVANE"));
}

TEST_F(DeepLink, TextsThatAreNotSchemesChangeNothing) {
  // The line feed case would add a group of its own to the list if written as is, and "x/../../y"
  // carries path separators. A scheme must start with a letter, which rules out "1corvane" and the
  // empty text.
  const std::vector<std::string> bad = {
      "",         "1corvane", "cor vane", "corvane:", "a=b", "corvane\n[Default Applications]\ntext/html=evil.desktop",
      "x/../../y"};
  for (const auto& scheme : bad) {
    SCOPED_TRACE(scheme);
    auto result = deep_link_register(scheme, program);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().rfind("could not register the link scheme: ", 0), 0u) << result.error();
    EXPECT_FALSE(deep_link_is_registered(scheme));
  }
  // SetUp names these folders without creating them, and the program lives under install, so their
  // absence proves the refusal came before any write.
  EXPECT_FALSE(fs::exists(config));
  EXPECT_FALSE(fs::exists(data));
}

TEST_F(DeepLink, UnreadableListFailsBeforeAnythingIsWritten) {
  // Opening a path that is a folder cannot yield text, whatever the user's permissions, so this
  // fails even when the tests run as root.
  fs::create_directories(list());  // a folder where the list should be
  auto result = deep_link_register("corvane", program);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().rfind("could not read the default applications list " + list().string() + ": ", 0), 0u)
      << result.error();
  // The list has to be read before the entry is written; otherwise a failed registration would
  // leave a desktop entry behind.
  EXPECT_FALSE(fs::exists(entry()));
  auto check = deep_link_is_registered("corvane");
  ASSERT_FALSE(check);
  EXPECT_EQ(check.error().rfind("could not read the default applications list ", 0), 0u) << check.error();
}

TEST_F(DeepLink, ListKeptBehindASymbolicLink) {
  const fs::path dotfiles = root / "dotfiles" / "mimeapps.list";
  write_text(dotfiles, "[Default Applications]\na/b=x.desktop\n");
  // create_symlink does not make parent folders, and SetUp leaves the config folder uncreated.
  fs::create_directories(config);
  fs::create_symlink(dotfiles, list());
  ASSERT_TRUE(deep_link_register("corvane", program));
  // Replacing the list by renaming a new file over this path would destroy the link, so the update
  // has to reach the target instead.
  EXPECT_TRUE(fs::is_symlink(list()));
  EXPECT_EQ(read_text(dotfiles),
            "[Default Applications]\na/b=x.desktop\nx-scheme-handler/corvane=com.orvinta.corvane.desktop\n");
  EXPECT_TRUE(registered());
}

TEST_F(DeepLink, WithoutFoldersNothingIsRegistered) {
  // HOME goes too because it is the fallback for both XDG folders. The next test's SetUp sets the
  // three again.
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("XDG_DATA_HOME");
  unsetenv("HOME");
  // With no place to look the answer is a plain false, while registering below is an error because
  // it has nowhere to write.
  EXPECT_FALSE(registered());
  auto result = deep_link_register("corvane", program);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().rfind("could not find the applications folder: ", 0), 0u) << result.error();
}

}  // namespace
