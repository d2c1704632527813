/*
 * Builds the JSON text of a content filter that blocks top-frame documents and then lifts the
 * block for the application's own origin.
 */
#include "framework/gtk/top_frame_guard.hpp"

#include <nlohmann/json.hpp>

#include "framework/gtk/bridge_script.hpp"

namespace corvane::fw {
namespace {

// The rule language's regular expressions give meaning to these; a scheme may hold + and .
std::string literal_pattern(const std::string& text) {
  std::string pattern;
  for (char c : text) {
    // A backslash goes before each special character, so a.b+c becomes a\.b\+c and matches only
    // itself.
    if (std::string_view(".*+?()[]{}|^$\\").find(c) != std::string_view::npos) pattern += '\\';
    pattern += c;
  }
  return pattern;
}

nlohmann::ordered_json top_frame_documents(const std::string& url_filter) {
  return {{"url-filter", url_filter},
          {"url-filter-is-case-sensitive", true},
          {"resource-type", {"document"}},
          {"load-context", {"top-frame"}}};
}

}  // namespace

std::string top_frame_guard_rules(const PageNames& names) {
  // The closing slash ends the origin, so a longer name that merely starts with it does not match.
  const std::string origin = literal_pattern(app_origin(names)) + "/";
  nlohmann::ordered_json rules = nlohmann::ordered_json::array();
  rules.push_back({{"trigger", top_frame_documents(".*")}, {"action", {{"type", "block"}}}});
  // These must come after the block rule, since ignore-previous-rules cancels only the rules
  // before it.
  for (const auto& own : {"^" + origin, "^blob:" + origin}) {
    rules.push_back({{"trigger", top_frame_documents(own)}, {"action", {{"type", "ignore-previous-rules"}}}});
  }
  return rules.dump();
}

}  // namespace corvane::fw
