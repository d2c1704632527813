#pragma once
// nlohmann's parser with the strictness our file formats need: no byte-order mark, no
// trailing text, no key given twice in the objects that the caller names, and no nesting
// deeper than any of them needs.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// Arrays and objects nest at most this many levels (a scalar is level 0), as in a
// command's arguments. Deeper text is refused as soon as it opens one level too many, so
// a body of nothing but "[" costs next to nothing, and the document held in memory stays
// a small multiple of the text.
inline constexpr std::size_t kStrictJsonMaxDepth = 64;

// Given the keys leading from the root to an object (empty for the root), says whether
// a key given twice in that object makes the document unreadable.
using DuplicateKeyRule = std::function<bool(const std::vector<std::string>& path)>;

// When not empty: the document must be an object, and of its keys only these are kept;
// the values of any other are read and checked but never stored, so text the caller
// ignores costs no memory.
using KeptRootKeys = std::vector<std::string_view>;

// The parsed document, or nothing when it is not exactly one JSON value (white space
// around it allowed), nests deeper than kStrictJsonMaxDepth or breaks the duplicate-key
// rule.
std::optional<nlohmann::json> parse_strict_json(std::string_view text, const DuplicateKeyRule& refuse_duplicates,
                                                const KeptRootKeys& kept_root_keys = {});

// Integer readers that take only JSON integers in range (1.0 is not an integer).
std::optional<std::uint64_t> json_to_u64(const nlohmann::json& value);

}  // namespace corvane
