#pragma once
// The real backend: GTK 3 windows holding WebKitGTK 4.1 webviews.
#include <memory>

#include "framework/backend.hpp"
#include "platform/result.hpp"

namespace corvane::fw {

// Fails when no display can be opened.
Result<std::unique_ptr<Backend>> make_gtk_backend();

}  // namespace corvane::fw
