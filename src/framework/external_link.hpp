#pragma once
// Which links may leave the application for the desktop's default handler.
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace corvane::fw {

// The link to hand to the default handler: an http or https link as it is, a mailto link
// without the fields that could attach files (see filtered_mailto). Anything else is
// refused with "the URL {url} is not allowed to be opened: {why}", quoting at most 200
// characters of `url` as every error text a page sees does. Shared by `shell|open` and
// the window's own navigations, so that both let out exactly the same links.
Result<std::string> external_link(std::string_view url);

}  // namespace corvane::fw
