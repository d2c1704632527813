/*
 * Downloads a channel's update manifest and hands it out only once authenticate_manifest has
 * accepted it. The saved state is read before the request, since authentication takes it as input,
 * and it goes back to the caller with its path. Transport, status and body are checked first, each
 * failure with its own user text.
 */
#include "updater/fetch_manifest.hpp"

#include "platform/env.hpp"
#include "platform/http_client.hpp"

namespace corvane {

Result<VerifiedManifest> fetch_verified_manifest(const UpdaterSettings& settings,
                                                 const Result<std::filesystem::path>& app_data_folder,
                                                 std::string_view channel) {
  auto state_path = update_state_path(app_data_folder);
  // Without a state path there is nothing to authenticate against, so no request is sent.
  if (!state_path) return fail(state_path.error());
  UpdateState state = read_update_state(*state_path);

  long status = 0;
  HttpHooks hooks;
  hooks.on_head = [&](const HttpAnswerHead& head) {
    status = head.status;
    return status < 400;  // an error answer's body is never read
  };
  HttpPolicy policy = https_policy(settings.ca_bundle_path, settings.read_timeout);
  policy.max_body_bytes = kManifestBodyLimit;
  const auto outcome = http_request({.url = manifest_address(settings, channel)}, policy, hooks);

  if (!outcome.answered) return fail("Could not reach the update server", outcome.reason());
  // The status tests come before `completed`: for a 404 the hook returns false and refuses the
  // body, and the user should read about the status, not about a broken download.
  if (status == 404) return fail("No update has been published for this channel yet");
  if (status >= 400) return fail("The update server answered HTTP " + std::to_string(status));
  if (outcome.body_too_large)
    return fail("Could not read the update manifest",
                "the body is longer than " + std::to_string(kManifestBodyLimit) + " bytes");
  if (!outcome.completed) return fail("Could not read the update manifest", outcome.reason());
  const std::string& body = outcome.body;
  if (!is_valid_utf8(body)) return fail("Could not read the update manifest", "the body is not valid UTF-8");

  auto manifest = authenticate_manifest(settings, body, state, channel);
  if (!manifest) return fail(update_error_message(manifest.error()));
  return VerifiedManifest{std::move(*manifest), std::move(*state_path), std::move(state)};
}

}  // namespace corvane
