#pragma once
// Replacing a file's content in one step: readers see the old content or the new one,
// never a partly written file.
#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "platform/result.hpp"

namespace corvane {

// The sibling temporary file: the target with its extension replaced by "tmp-{pid}"
// (corvane-endpoint.json -> corvane-endpoint.tmp-4242), so two processes writing the same
// target never share one.
std::filesystem::path atomic_write_temporary_path(const std::filesystem::path& target, long pid);

// Writes `bytes` to the temporary file (created with `mode`; 0600 because most records
// hold tokens), flushes it to disk and renames it over the target. When any step fails the
// temporary file is removed and the target keeps its previous content. The error is the
// OS error text, which the callers' diagnostic lines quote.
Status write_atomically(const std::filesystem::path& target, std::string_view bytes, mode_t mode = 0600);

}  // namespace corvane
