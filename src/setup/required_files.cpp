/*
 * Looks for a fixed list of bundled files and for built scripts and styles in the UI's assets
 * folder, and joins whatever is lacking into one message. Gaps are collected before anything is
 * returned, so one run names them all. Only presence counts; no file is opened.
 */
#include "setup/required_files.hpp"

#include <set>
#include <system_error>
#include <vector>

#include "setup/install_check.hpp"

namespace corvane {
namespace {

std::string ascii_lower(std::string text) {
  for (auto& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

std::optional<std::string> check_required_files(const std::filesystem::path& dist,
                                                const std::filesystem::path& ui_folder) {
  const std::string executable_suffix(kBundledExecutableSuffix);
  const std::vector<std::filesystem::path> required = {
      dist / "ui-server.cjs",
      dist / "controller.cjs",
      dist / "runner-agent.cjs",
      dist / "mcp.cjs",
      dist / "node_modules/better-sqlite3/build/Release/better_sqlite3.node",
      dist / "rez/launcher.mjs",
      dist / ("rez/runtime/node" + executable_suffix),
      dist / "rez/runtime/node_modules/@deepseek-ai/rez/lib/bin.js",
      dist / "rez/plugin/src/index.mjs",
      ui_folder / "index.html",
  };
  std::vector<std::string> missing;
  for (const auto& path : required) {
    std::error_code error;
    // The error_code form does not throw: a path that cannot be examined counts as missing, as
    // does a folder of that name.
    if (!std::filesystem::is_regular_file(path, error)) missing.push_back(path.string());
  }

  const auto assets = ui_folder / "assets";
  std::set<std::string> extensions;
  std::error_code error;
  // If the assets folder is absent or cannot be listed, the loop does not run, the set stays empty
  // and the assets line below is reported.
  for (std::filesystem::directory_iterator it(assets, error), end; !error && it != end; it.increment(error)) {
    // "main.JS" adds "js", but "main.js.map" adds "map" and does not count as a script.
    const auto extension = it->path().extension().string();
    if (!extension.empty()) extensions.insert(ascii_lower(extension.substr(1)));
  }
  if (!extensions.contains("js") || !extensions.contains("css")) {
    missing.push_back(assets.string() + " (built .js and .css assets required)");
  }

  if (missing.empty()) return std::nullopt;
  std::string list;
  for (const auto& entry : missing) {
    if (!list.empty()) list += ", ";
    list += entry;
  }
  return "Corvane is missing required bundled files: " + list +
         ". Repair or reinstall Corvane to restore its desktop runtime.";
}

}  // namespace corvane
