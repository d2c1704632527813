/*
 * Checks the record of where the program is installed: its JSON text, its place in the family
 * folder and its failure report. The text function gets every value as an argument, the time
 * included, so its output can be compared whole. The writing function finds the running executable
 * and the time itself, so that test reads single fields back.
 */
#include "lumvale_paths/install_record.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/known_folders.hpp"
#include "test_support.hpp"

namespace corvane {
namespace {

using testing_support::IsolatedHome;
using testing_support::read_file;
using testing_support::write_file;

TEST(InstallRecord, IsPrettyWithTwoSpacesSortedKeysAndNoFinalNewline) {
  EXPECT_EQ(install_record_text(std::filesystem::path("/opt/corvane/corvane"), "/opt/corvane/dist-bundle/runtime/node",
                                "/opt/corvane", "0.4.10", "2024-05-01T10:20:30.5+00:00"),
            "{\n"
            "  \"app\": \"corvane\",\n"
            "  \"exe\": \"/opt/corvane/corvane\",\n"
            "  \"node\": \"/opt/corvane/dist-bundle/runtime/node\",\n"
            "  \"resourceDir\": \"/opt/corvane\",\n"
            "  \"updatedAt\": \"2024-05-01T10:20:30.5+00:00\",\n"
            "  \"version\": \"0.4.10\"\n"
            "}");
  // An unknown executable is written as null and the key stays; at() would throw if it were left
  // out.
  const auto unknown_exe = nlohmann::json::parse(install_record_text(std::nullopt, "/n", "/r", "1.2.3", "T"));
  EXPECT_TRUE(unknown_exe.at("exe").is_null());
}

TEST(InstallRecord, IsWrittenUnderInstallsWithTheRunningExecutable) {
  IsolatedHome home;
  // The installs folder does not exist in the fresh home, so the write has to create it first.
  write_install_record("/opt/corvane", "/opt/corvane/dist-bundle/runtime/node", "0.4.10");
  const auto record = nlohmann::json::parse(read_file(home.family_folder() / "installs/corvane.json"));
  // The executable is not passed in, so the record must name the test program itself.
  EXPECT_EQ(record.at("exe"), current_executable()->string());
  EXPECT_EQ(record.at("resourceDir"), "/opt/corvane");
  EXPECT_EQ(record.at("version"), "0.4.10");

  // Written again at the next start, replacing the first.
  write_install_record("/opt/other", "/opt/other/dist-bundle/runtime/node", "0.4.11");
  EXPECT_EQ(nlohmann::json::parse(read_file(home.family_folder() / "installs/corvane.json")).at("version"), "0.4.11");
}

TEST(InstallRecord, FailuresArePrintedAndReturnedNamingTheFamilyFolder) {
  IsolatedHome home;
  write_file(home.family_folder() / "installs", "a file where the folder should be");
  ::testing::internal::CaptureStderr();
  const auto written = write_install_record("/opt/corvane", "/opt/corvane/dist-bundle/runtime/node", "0.4.10");
  const std::string printed = ::testing::internal::GetCapturedStderr();
  // Only the start is compared, which leaves the system's reason after the colon open.
  EXPECT_TRUE(printed.starts_with("[corvane] could not record install in " + home.family_folder().string() + ": "))
      << printed;
  EXPECT_TRUE(printed.ends_with("\n"));
  // The caller gets the same text, for the shell log.
  ASSERT_FALSE(written);
  EXPECT_EQ("[corvane] " + written.error() + "\n", printed);
}

}  // namespace
}  // namespace corvane
