/*
 * Turns a response body into an authenticated manifest. authenticate_manifest runs the chain: it
 * reads the envelope, picks the candidate keys, verifies the signature over context and payload,
 * and only then parses the payload and checks its schema, sequence, version and installer entries.
 * The first failed check ends it with an Untrusted error. The readers report a wrong shape as an
 * empty optional, which the chain turns into its message. The state is only read here, so the
 * floor rises only if the caller stores the accepted sequence.
 */
#include "updater/manifest.hpp"

#include "platform/crypto.hpp"
#include "updater/strict_json.hpp"
#include "updater/versions.hpp"

#include <openssl/evp.h>

#include <memory>
#include <vector>

namespace corvane {
namespace {

std::unexpected<UpdateError> untrusted(std::string text) {
  return update_failure(UpdateErrorKind::Untrusted, std::move(text));
}

// Ed25519 over message with the raw 32-byte key; false for any key OpenSSL refuses.
bool ed25519_verifies(std::span<const std::uint8_t> raw_key, std::span<const std::uint8_t> signature,
                      std::string_view message) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, raw_key.data(), raw_key.size()), &EVP_PKEY_free);
  if (!key) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // Ed25519 does its own hashing, so no digest is named, and the message must go through the
  // one-shot verify call in one piece.
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  // Only 1 means a match; 0 and the negative error results all count as not verified.
  return EVP_DigestVerify(context.get(), signature.data(), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

bool verified_by(const TrustedUpdateKey& key, std::span<const std::uint8_t> signature, std::string_view message) {
  const auto spki = base64_decode_strict(key.public_key_base64);
  // An Ed25519 SubjectPublicKeyInfo is 44 bytes: 12 of DER header, then the 32 key bytes passed on
  // below. A key that does not decode simply fails to verify, so the caller goes on to its next
  // candidate.
  if (!spki || spki->size() != 44) return false;
  return ed25519_verifies(std::span(*spki).subspan(12), signature, message);
}

// A missing key and a null both give nothing and leave ok alone. ok is only ever set to false, so
// one flag can cover several calls.
std::optional<std::string> optional_text(const nlohmann::json& object, const char* key, bool& ok) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::nullopt;
  if (!found->is_string()) {
    ok = false;
    return std::nullopt;
  }
  return found->get<std::string>();
}

// Unlike optional_text, a null is refused here; an empty string is accepted.
bool required_text(const nlohmann::json& object, const char* key, std::string& out) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return false;
  out = found->get<std::string>();
  return true;
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// ASCII controls, DEL, and the C1 controls in their UTF-8 form.
bool holds_control_character(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    // U+0080 to U+009F are encoded as C2 80 to C2 9F. C2 85 is refused, while C2 A0, a no-break
    // space, passes.
    if (byte == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

}  // namespace

std::optional<Envelope> read_envelope(std::string_view text) {
  // The body is not yet authenticated: whatever else it holds is checked and dropped.
  const auto document = parse_strict_json(text, [](const std::vector<std::string>& path) { return path.empty(); },
                                          {"payload", "signature", "keyId"});
  if (!document || !document->is_object()) return std::nullopt;
  Envelope envelope;
  if (!required_text(*document, "payload", envelope.payload)) return std::nullopt;
  if (!required_text(*document, "signature", envelope.signature)) return std::nullopt;
  bool ok = true;
  envelope.keyId = optional_text(*document, "keyId", ok);
  if (!ok) return std::nullopt;
  return envelope;
}

std::optional<UpdateManifest> read_update_manifest(std::string_view text) {
  // The root and each installer entry refuse a repeated key; in the platform map the
  // later entry wins.
  const auto document = parse_strict_json(text, [](const std::vector<std::string>& path) {
    // The path {"artifacts", "linux"} is an installer entry and is strict; {"artifacts"} alone is
    // the platform map and is not.
    return path.empty() || (path.size() == 2 && path[0] == "artifacts");
  });
  if (!document || !document->is_object()) return std::nullopt;

  UpdateManifest manifest;
  const auto schema = document->find("schemaVersion");
  if (schema == document->end()) return std::nullopt;
  const auto schema_value = json_to_u64(*schema);
  // Checked before narrowing: 4294967297 would otherwise be cut to 1 and pass as the supported
  // schema.
  if (!schema_value || *schema_value > UINT32_MAX) return std::nullopt;
  manifest.schemaVersion = static_cast<std::uint32_t>(*schema_value);

  const auto sequence = document->find("sequence");
  if (sequence == document->end()) return std::nullopt;
  const auto sequence_value = json_to_u64(*sequence);
  if (!sequence_value) return std::nullopt;
  manifest.sequence = *sequence_value;

  if (!required_text(*document, "app", manifest.app)) return std::nullopt;
  if (!required_text(*document, "channel", manifest.channel)) return std::nullopt;
  if (!required_text(*document, "version", manifest.version)) return std::nullopt;
  bool ok = true;
  manifest.minSupported = optional_text(*document, "minSupported", ok);
  manifest.releaseNotes = optional_text(*document, "releaseNotes", ok);
  if (!ok) return std::nullopt;

  // Absent means false, but a null is refused, unlike in the optional texts.
  if (const auto critical = document->find("isCritical"); critical != document->end()) {
    if (!critical->is_boolean()) return std::nullopt;
    manifest.isCritical = critical->get<bool>();
  }
  // A manifest without this key is valid and has an empty map, so callers must expect their
  // platform to be missing.
  if (const auto artifacts = document->find("artifacts"); artifacts != document->end()) {
    if (!artifacts->is_object()) return std::nullopt;
    for (const auto& [platform, entry] : artifacts->items()) {
      if (!entry.is_object()) return std::nullopt;
      Artifact artifact;
      if (!required_text(entry, "file", artifact.file)) return std::nullopt;
      if (!required_text(entry, "sha256", artifact.sha256)) return std::nullopt;
      const auto size = entry.find("size");
      if (size == entry.end()) return std::nullopt;
      const auto size_value = json_to_u64(*size);
      if (!size_value) return std::nullopt;
      artifact.size = *size_value;
      manifest.artifacts[platform] = std::move(artifact);
    }
  }
  return manifest;
}

bool is_trustworthy_artifact(const Artifact& artifact) {
  const std::string_view file = artifact.file;
  // The name must stay a single path element: "." and "..", like the separators refused next,
  // would lead to another place once it is appended to a folder or address.
  if (file.empty() || file == "." || file == "..") return false;
  if (file.find('/') != std::string_view::npos || file.find('\\') != std::string_view::npos) return false;
  if (holds_control_character(file)) return false;
  // A SHA-256 digest is 32 bytes, so 64 hex digits; either case is allowed, and verify_installer
  // lowers it before comparing.
  if (artifact.sha256.size() != 64) return false;
  for (const char c : artifact.sha256) {
    if (!is_hex_digit(c)) return false;
  }
  return artifact.size > 0;
}

std::string manifest_address(const UpdaterSettings& settings, std::string_view channel) {
  std::string base = settings.base_url;
  while (base.ends_with('/')) base.pop_back();
  return base + "/update-manifest/" + kUpdateFamilySlug + "/" + kUpdateAppId + "?channel=" + std::string(channel);
}

UpdateResult<UpdateManifest> authenticate_manifest(const UpdaterSettings& settings, std::string_view body,
                                                   const UpdateState& state, std::string_view channel) {
  // The floor: the last accepted sequence less one, so that manifest passes again.
  std::optional<std::uint64_t> stored;
  if (const auto entry = state.lastSequence.find(std::string(channel)); entry != state.lastSequence.end())
    stored = entry->second;
  // With 7 stored the floor is 6, so 7 passes again and 6 is refused. Zero is kept apart because
  // an unsigned 0 - 1 would wrap to the largest value.
  const std::uint64_t floor = stored ? (*stored == 0 ? 0 : *stored - 1) : 0;

  const auto envelope = read_envelope(body);
  if (!envelope) return untrusted("The update manifest is not in the expected format");

  // These point into settings.trusted_keys, which must not change while they are in use.
  std::vector<const TrustedUpdateKey*> candidates;
  if (envelope->keyId) {
    for (const auto& key : settings.trusted_keys) {
      if (key.key_id == *envelope->keyId) {
        candidates.push_back(&key);
        // The first key with this id is the only candidate; a later one under the same id is not
        // tried.
        break;
      }
    }
    // A named but unknown key ends the check here; the other keys are tried only when the envelope
    // names none.
    if (candidates.empty())
      return untrusted("The update manifest was signed by an untrusted key \"" + *envelope->keyId + "\"");
  } else {
    for (const auto& key : settings.trusted_keys) candidates.push_back(&key);
  }

  const auto signature = base64_decode_strict(envelope->signature);
  if (!signature) return untrusted("The update manifest signature is not valid base64");
  if (signature->size() != 64) return untrusted("The update manifest signature is malformed");

  // The context ties the signature to this use, so one made by the same key over the bare payload
  // does not match. It is joined without a separator, exactly as the signer must do it.
  const std::string message = settings.signature_context + envelope->payload;
  bool authentic = false;
  for (const auto* key : candidates) {
    if (verified_by(*key, *signature, message)) {
      authentic = true;
      break;
    }
  }
  if (!authentic) return untrusted("The update manifest signature is invalid");

  // The parser gets the very string that was verified, and not before the signature held.
  auto manifest = read_update_manifest(envelope->payload);
  if (!manifest) return untrusted("The update manifest payload is not valid");
  if (manifest->schemaVersion != 1) return untrusted("This update manifest needs a newer version of the app");
  // Without a stored sequence for the channel, any sequence is accepted, 0 included.
  if (stored && manifest->sequence <= floor) {
    return untrusted("The update manifest (sequence " + std::to_string(manifest->sequence) +
                     ") is not newer than the one already accepted (" + std::to_string(*stored) + ")");
  }
  if (!parse_app_version(manifest->version)) return untrusted("The update manifest has an unreadable version");
  // Every platform's entry is checked, so one bad entry refuses the whole manifest, even for
  // platforms it does not concern.
  for (const auto& [platform, artifact] : manifest->artifacts) {
    if (!is_trustworthy_artifact(artifact)) return untrusted("The update manifest lists an installer it cannot trust");
  }
  return std::move(*manifest);
}

}  // namespace corvane
