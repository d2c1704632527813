#pragma once
// The engine-side rule that keeps a window of the application's pages on them: the top
// frame may load documents of the application's own origin only. A navigation policy
// decision does not say which frame it is for, so the rule is a content filter, which the
// engine applies to the top frame's document loads alone, before any request leaves: a
// frame the page shows (a loopback chat page) navigates inside itself as it likes.
#include <string>

#include "framework/app_context.hpp"

namespace corvane::fw {

// The filter's rules in the engine's content-rule JSON: every top-frame document is
// blocked except those of the application's origin (and its blob: URLs, its downloads).
std::string top_frame_guard_rules(const PageNames& names);

}  // namespace corvane::fw
