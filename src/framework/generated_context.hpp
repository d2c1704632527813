#pragma once
// The data the build compiles into the program, and how it becomes an AppContext.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "framework/app_context.hpp"
#include "platform/result.hpp"

namespace corvane::fw {

struct GeneratedAsset {
  const char* key;
  std::size_t offset;
  std::size_t compressed_size;
  std::size_t size;
};

struct GeneratedIcon {
  int size;
  std::span<const std::uint8_t> rgba;
};

struct GeneratedPageHash {
  const char* page;
  const char* hash;
};

struct GeneratedContextData {
  std::string_view config_json;
  std::string_view capability_json;
  std::span<const GeneratedIcon> default_window_icon;  // smallest first
  std::span<const GeneratedAsset> assets;
  std::span<const std::uint8_t> asset_blob;
  std::span<const char* const> global_script_hashes;
  std::span<const GeneratedPageHash> page_script_hashes;
};

// Defined by the generated source of the program being built.
const GeneratedContextData& generated_context_data();

// Throws on a malformed context: building it is an invariant of the build.
AppContext build_app_context(const GeneratedContextData& data);

}  // namespace corvane::fw
