/*
 * Checks which config file the program ends up using. resolve_config_file copies the installed
 * file into the data folder on first use and returns the copy; from then on the copy wins. When
 * there is nothing to copy, or the copy can't be made, it returns the installed path.
 */
#include "user_config/config_file.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace corvane {
namespace {

using testing_support::read_file;
using testing_support::TempFolder;
using testing_support::write_file;

TEST(ConfigFile, FirstUseCopiesTheInstallationsCopyAndLaterStartsKeepTheirOwn) {
  TempFolder folder;
  const auto data = folder / "data";
  const auto installed = folder / "opt/corvane.config.json";
  std::filesystem::create_directories(data);
  write_file(installed, R"({"localServers":{"llamaServer":{"port":8080}}})");

  EXPECT_EQ(resolve_config_file(data, installed), data / "corvane.config.json");
  EXPECT_EQ(read_file(data / "corvane.config.json"), read_file(installed));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(data), {}), 1) << "no temporary file is left";

  // A changed installed file must not overwrite the user's copy, which may hold their own edits.
  write_file(installed, R"({"changed":true})");
  EXPECT_EQ(resolve_config_file(data, installed), data / "corvane.config.json");
  EXPECT_EQ(read_file(data / "corvane.config.json"), R"({"localServers":{"llamaServer":{"port":8080}}})");
}

TEST(ConfigFile, FallsBackToTheInstallationsPath) {
  TempFolder folder;
  const auto installed = folder / "opt/corvane.config.json";
  // Nothing installed: its path is used unchanged and nothing is created.
  std::filesystem::create_directories(folder / "data");
  EXPECT_EQ(resolve_config_file(folder / "data", installed), installed);
  EXPECT_FALSE(std::filesystem::exists(folder / "data/corvane.config.json"));

  // The copy cannot be made (no data folder): the installation's copy is used, unreported.
  write_file(installed, "{}");
  // The missing data folder isn't created here either; the caller gets a usable path and no error.
  EXPECT_EQ(resolve_config_file(folder / "missing-data", installed), installed);
  EXPECT_FALSE(std::filesystem::exists(folder / "missing-data"));
}

}  // namespace
}  // namespace corvane
