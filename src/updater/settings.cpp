/*
 * Supplies the updater's settings, either from the build's constants or from a JSON text. The
 * parser stops at the first missing or wrong field and returns a message for it, so a caller never
 * gets half-filled settings. It checks shape and range only; whether a key or the certificate
 * bundle is usable shows when it is used.
 */
#include "updater/settings.hpp"

#include "updater/build_settings.hpp"
#include "updater/strict_json.hpp"

namespace corvane {

UpdaterSettings built_in_updater_settings() {
  // read_timeout is not named, so it keeps its default of 60 seconds.
  return UpdaterSettings{
      .base_url = build_settings::kUpdateBaseUrl,
      .trusted_keys = {TrustedUpdateKey{build_settings::kUpdateKeyId, build_settings::kUpdatePublicKey}},
      .signature_context = build_settings::kUpdateSignatureContext,
      .ca_bundle_path = build_settings::kUpdateCaBundle,
  };
}

Result<UpdaterSettings> parse_updater_settings(std::string_view text) {
  // The rule is true for every path, so a repeated key is refused in any object at any depth.
  const auto document = parse_strict_json(text, [](const std::vector<std::string>&) { return true; });
  if (!document || !document->is_object()) return fail("the updater settings file is not a JSON object");
  auto text_field = [&](const nlohmann::json& object, const char* key) -> Result<std::string> {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
      return fail(std::string("the updater settings file needs the text \"") + key + "\"");
    return found->get<std::string>();
  };

  UpdaterSettings settings;
  auto base = text_field(*document, "baseUrl");
  if (!base) return fail(base.error());
  if (!base->starts_with("https://")) return fail("the updater settings file's baseUrl must be https");
  settings.base_url = *base;
  auto context = text_field(*document, "signatureContext");
  if (!context) return fail(context.error());
  settings.signature_context = *context;
  auto bundle = text_field(*document, "caBundle");
  if (!bundle) return fail(bundle.error());
  settings.ca_bundle_path = *bundle;

  const auto keys = document->find("trustedKeys");
  // An empty list is accepted; authenticate_manifest then has no candidate key and refuses every
  // manifest.
  if (keys == document->end() || !keys->is_array())
    return fail("the updater settings file needs the list \"trustedKeys\"");
  for (const auto& key : *keys) {
    if (!key.is_object()) return fail("the updater settings file's trustedKeys must hold objects");
    auto id = text_field(key, "keyId");
    if (!id) return fail(id.error());
    auto public_key = text_field(key, "publicKey");
    if (!public_key) return fail(public_key.error());
    settings.trusted_keys.push_back(TrustedUpdateKey{*id, *public_key});
  }

  if (const auto timeout = document->find("readTimeoutMs"); timeout != document->end()) {
    const auto milliseconds = json_to_u64(*timeout);
    // json_to_u64 gives nothing for negative or fractional numbers, so -5 and 1.5 fail here like 0
    // does. The upper limit is one hour: 3600 x 1000 ms.
    if (!milliseconds || *milliseconds == 0 || *milliseconds > 3'600'000)
      return fail("the updater settings file's readTimeoutMs must be a whole number from 1 to 3600000");
    settings.read_timeout = std::chrono::milliseconds(*milliseconds);
  }
  return settings;
}

}  // namespace corvane
