#pragma once
// What of a mailto link the default mail program may see.
#include <string>
#include <string_view>

namespace corvane::fw {

// `url` (a "mailto:" link, any letter case) with only the header fields to, cc, bcc,
// subject and body kept, in their order; any other field (attach among them, which some
// mail programs honour by attaching a local file) is dropped. Field names are compared
// after percent-decoding and ignoring letter case; the addresses and kept fields stay
// as written.
std::string filtered_mailto(std::string_view url);

}  // namespace corvane::fw
