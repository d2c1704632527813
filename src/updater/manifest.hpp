#pragma once
// The signed update manifest: the envelope the server sends, the payload it signs, and
// every check that stands between a response body and a trusted manifest.
#include "updater/settings.hpp"
#include "updater/update_error.hpp"
#include "updater/update_state.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

struct Envelope {
  std::string payload;  // unescaped: the bytes the signature covers
  std::string signature;
  std::optional<std::string> keyId;
};

struct Artifact {
  std::string file;
  std::string sha256;
  std::uint64_t size = 0;
};

struct UpdateManifest {
  std::uint32_t schemaVersion = 0;
  std::uint64_t sequence = 0;
  std::string app;
  std::string channel;
  std::string version;
  std::optional<std::string> minSupported;
  std::optional<std::string> releaseNotes;
  bool isCritical = false;
  std::map<std::string, Artifact> artifacts;
};

inline constexpr char kUpdateFamilySlug[] = "quorvel";
inline constexpr char kUpdateAppId[] = "corvane";
inline constexpr std::uint64_t kManifestBodyLimit = 10'485'760;

// Nothing when the text is not exactly one envelope object of the right types.
std::optional<Envelope> read_envelope(std::string_view text);
// Nothing when the text is not exactly one manifest object of the right types.
std::optional<UpdateManifest> read_update_manifest(std::string_view text);

// The installer entry rules: a bare, printable file name, a 64-digit hex digest, a size.
bool is_trustworthy_artifact(const Artifact& artifact);

// The base without trailing "/" followed by the manifest path for the channel.
std::string manifest_address(const UpdaterSettings& settings, std::string_view channel);

// Every check from envelope to installer entries, in order, on a body already read as
// text; the floor comes from the channel's lastSequence in the state.
UpdateResult<UpdateManifest> authenticate_manifest(const UpdaterSettings& settings, std::string_view body,
                                                   const UpdateState& state, std::string_view channel);

}  // namespace corvane
