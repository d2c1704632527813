#pragma once
// What of a mailto link the default mail program may see.
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace corvane::fw {

// `url` (a "mailto:" link, any letter case) with only the header fields to, cc, bcc,
// subject and body kept, in their order; any other field (attach among them, which some
// mail programs honour by attaching a local file) is dropped. Field names are compared
// after percent-decoding and ignoring letter case; the addresses and kept fields stay
// as written.
// Fails with the reason "its {field} field holds a line break" when the addresses (the
// field to) or a kept field hold a carriage return or a line feed, as written or
// percent-encoded: a mail program could take what follows for a header line of its own
// (a Bcc the user never sees).
Result<std::string> filtered_mailto(std::string_view url);

}  // namespace corvane::fw
