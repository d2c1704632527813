#pragma once
// The update commands' bodies, with typed arguments. Each reply is the JSON value to send;
// each failure is the text to send.
#include "platform/result.hpp"
#include "updater/settings.hpp"
#include "updater_commands/updater_host.hpp"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>

namespace corvane {

inline constexpr char kUpdateProgressEvent[] = "update-progress";

// Synchronous.
Result<nlohmann::ordered_json> update_get_channel(const UpdaterHost& host);
Result<nlohmann::ordered_json> update_set_channel(const UpdaterHost& host, const std::string& channel);

// Blocking: run on the blocking pool.
Result<nlohmann::ordered_json> update_check(const UpdaterSettings& settings, const UpdaterHost& host,
                                            const std::optional<std::string>& channel);
// Blocking. The host is shared because the exit request comes 800 ms after the reply.
Result<nlohmann::ordered_json> update_install(const UpdaterSettings& settings, std::shared_ptr<UpdaterHost> host,
                                              const std::optional<std::string>& channel,
                                              const std::optional<std::string>& access_token);

}  // namespace corvane
