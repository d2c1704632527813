#pragma once
// nlohmann's parser with the strictness our file formats need: no byte-order mark, no
// trailing text, and no key given twice in the objects that the caller names.
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// Given the keys leading from the root to an object (empty for the root), says whether
// a key given twice in that object makes the document unreadable.
using DuplicateKeyRule = std::function<bool(const std::vector<std::string>& path)>;

// The parsed document, or nothing when it is not exactly one JSON value (white space
// around it allowed) or breaks the duplicate-key rule.
std::optional<nlohmann::json> parse_strict_json(std::string_view text, const DuplicateKeyRule& refuse_duplicates);

// Integer readers that take only JSON integers in range (1.0 is not an integer).
std::optional<std::uint64_t> json_to_u64(const nlohmann::json& value);

}  // namespace corvane
