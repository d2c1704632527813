// The signed payload's reader and the installer entry rules.
#include "updater/manifest.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto manifest = corvane::read_update_manifest(text);
  if (!manifest) return 0;
  for (const auto& [platform, artifact] : manifest->artifacts) {
    if (corvane::is_trustworthy_artifact(artifact)) {
      // A trusted name is a bare file name: never a path.
      if (artifact.file.find('/') != std::string::npos || artifact.file == ".." || artifact.file == ".") std::abort();
    }
  }
  return 0;
}
