#pragma once
#include <string>

#include "framework/ipc.hpp"

namespace corvane::fw {

// The JSON text a command's reply travels back to the page as: {"ok":true,"value":…} or
// {"ok":false,"error":"…"}. The value is written straight into the text, never copied into
// an envelope object first; text that is not UTF-8 arrives with U+FFFD in its place.
std::string reply_envelope_text(const Result<Json>& result);

}  // namespace corvane::fw
