#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "lumvale_paths/endpoint_records.hpp"
#include "main/exit/run_events.hpp"
#include "main/shared/shell_flags.hpp"
#include "main/startup/startup_sequence.hpp"
#include "support/headless_app.hpp"
#include "support/temp_folder.hpp"

using namespace corvane;
namespace fs = std::filesystem;

// The start-up publishes its endpoint record while the user may be quitting: the exit
// path removes the record first thing, so a record written after that would stay behind,
// holding a live token, for a process that is gone.
TEST(EndpointPublish, AnExitRequestedAroundThePublishLeavesNoRecord) {
  corvane::testing::TempFolder home;
  ::setenv("XDG_DATA_HOME", home.path().c_str(), 1);
  corvane::testing::HeadlessApp shell([](fw::AppBuilder&) {});
  const fs::path record = home / "Lumvale/corvane-endpoint.json";
  const auto publish = [&] {
    publish_corvane_endpoint("http://127.0.0.1:1", "api-token", home.path(), "http://127.0.0.1:2", "brevanth-token");
  };

  EXPECT_TRUE(publish_endpoint_unless_shutting_down(publish));
  EXPECT_TRUE(fs::exists(record));
  remove_endpoint_record("corvane");

  // The exit path runs (flag set, record removed) after the last check, before the write.
  EXPECT_FALSE(publish_endpoint_unless_shutting_down([&] {
    run_exit_path(shell.app());
    publish();
  }));
  EXPECT_FALSE(fs::exists(record));

  // Once shutting down, nothing is published at all.
  bool published = false;
  EXPECT_FALSE(publish_endpoint_unless_shutting_down([&] { published = true; }));
  EXPECT_FALSE(published);
  EXPECT_FALSE(fs::exists(record));
  ::unsetenv("XDG_DATA_HOME");
}
