/*
 * Checks the endpoint records published as JSON files in the family folder: their text, file
 * modes, failure reports and removal. The tests that touch files run in an IsolatedHome, which
 * points the data home at a temporary folder. Publishing stamps the record with the writer's pid
 * and removal compares that pid with its own, so a process takes away its own record but leaves
 * one that another process has written under the same name.
 */
#include "lumvale_paths/endpoint_records.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>

#include "test_support.hpp"

namespace corvane {
namespace {

using testing_support::IsolatedHome;
using testing_support::read_file;
using testing_support::write_file;

TEST(EndpointRecord, IsCompactWithSortedKeysAndOurPidAndTime) {
  // The caller's pid and startedAt are overwritten, and a value that is not an object counts as an
  // empty one: [1,2] gives just the two stamped keys. Sorting is by byte, so the capital in Alpha
  // puts it before baseUrl.
  const struct {
    const char* value;
    const char* text;
  } cases[] = {
      {R"({"zeta":1,"Alpha":"x","baseUrl":"http://127.0.0.1:1"})",
       R"({"Alpha":"x","baseUrl":"http://127.0.0.1:1","pid":77,"startedAt":"T","zeta":1})"},
      {R"({"pid":"mine","startedAt":0,"a":[1, 2]})", R"({"a":[1,2],"pid":77,"startedAt":"T"})"},
      {R"([1,2])", R"({"pid":77,"startedAt":"T"})"},
      {R"("text")", R"({"pid":77,"startedAt":"T"})"},
      {R"(null)", R"({"pid":77,"startedAt":"T"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(endpoint_record_text(nlohmann::json::parse(c.value), 77, "T"), c.text) << c.value;
  }
}

TEST(EndpointRecord, PublishWritesThePrivateCorvaneRecord) {
  IsolatedHome home;
  publish_corvane_endpoint("http://127.0.0.1:5173", "api-token", "/data/corvane", "http://127.0.0.1:6001",
                           "brevanth-token");
  const auto path = home.family_folder() / "corvane-endpoint.json";
  const std::string text = read_file(path);
  const std::string pid = std::to_string(::getpid());
  // Everything but the start time is fixed, and even that must end in +00:00, the UTC offset.
  const std::regex expected(
      R"(\{"baseUrl":"http://127\.0\.0\.1:5173","brevanthToken":"brevanth-token","controllerUrl":"http://127\.0\.0\.1:6001","dataRoot":"/data/corvane","pid":)" +
      pid + R"(,"startedAt":"[^"]+\+00:00","token":"api-token"\})");
  EXPECT_TRUE(std::regex_match(text, expected)) << text;
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(home.family_folder().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  remove_endpoint_record("corvane");
  EXPECT_FALSE(std::filesystem::exists(path)) << "our own record is removed";
}

TEST(EndpointRecord, PublishFailuresGoToStandardErrorAndTheCallerNamingTheFamilyFolder) {
  {
    IsolatedHome home;
    // A plain file under the family folder's name makes creating the folder fail, before there is
    // a place for the record.
    write_file(home.family_folder(), "a file where the folder should be");
    ::testing::internal::CaptureStderr();
    const auto published = publish_endpoint_record("corvane", nlohmann::json::object());
    const std::string text = "could not publish endpoint in " + home.family_folder().string() + ": File exists";
    // The printed line is the returned error with the record's name in brackets before it and a
    // newline after it.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[corvane] " + text + "\n");
    ASSERT_FALSE(published);
    EXPECT_EQ(published.error(), text);
  }
  {
    IsolatedHome home;
    // Here the family folder is usable, but a non-empty folder holds the record's own name, so it
    // is the replacement of the target that fails.
    write_file(home.family_folder() / "pellwick-endpoint.json" / "occupied", "");
    ::testing::internal::CaptureStderr();
    const auto published = publish_endpoint_record("pellwick", nlohmann::json::object());
    const std::string text = "could not publish endpoint in " + home.family_folder().string() + ": Is a directory";
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[pellwick] " + text + "\n");
    ASSERT_FALSE(published);
    EXPECT_EQ(published.error(), text);
  }
}

TEST(EndpointRecord, WithoutAFamilyFolderNothingHappens) {
  IsolatedHome home;
  home.environment.unset("XDG_DATA_HOME");
  home.environment.unset("HOME");
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(publish_endpoint_record("corvane", nlohmann::json::object())) << "nothing to publish to is no failure";
  remove_endpoint_record("corvane");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(std::filesystem::exists(home.family_folder()));
}

TEST(EndpointRecord, OnlyARecordHoldingOurPidAsAJsonIntegerIsRemoved) {
  const std::string pid = std::to_string(::getpid());
  // Removal needs an object whose pid is an integer equal to ours. If our pid is 500, the string
  // "500", the number 500.0 and the array [500] all keep the file. So does text that does not
  // parse, or that begins with a byte order mark, which the nlohmann parser alone would skip.
  const struct {
    std::string content;
    bool removed;
  } cases[] = {
      {R"({"pid":)" + pid + "}", true},
      {R"({"pid":)" + pid + R"(,"baseUrl":"x"})", true},
      {R"({"pid":)" + std::to_string(::getpid() + 1) + "}", false},
      {R"({"pid":")" + pid + R"("})", false},
      {R"({"pid":)" + pid + ".0}", false},
      {R"({"pid":-1})", false},
      {R"({"baseUrl":"x"})", false},
      {"[" + pid + "]", false},
      {"{not json", false},
      {"\xEF\xBB\xBF{\"pid\":" + pid + "}", false},
  };
  for (const auto& c : cases) {
    // A fresh home for each case, so a file that was kept cannot affect the next one.
    IsolatedHome home;
    const auto path = home.family_folder() / "pellwick-endpoint.json";
    write_file(path, c.content);
    ::testing::internal::CaptureStderr();
    remove_endpoint_record("pellwick");
    // Leaving a record alone is a normal outcome, even when it cannot be parsed, so nothing is
    // printed.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(!std::filesystem::exists(path), c.removed) << c.content;
    if (!c.removed) EXPECT_EQ(read_file(path), c.content);
  }
  IsolatedHome home;
  remove_endpoint_record("pellwick");  // no record at all: nothing to do
}

}  // namespace
}  // namespace corvane
