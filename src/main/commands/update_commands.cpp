/*
 * Connects the updater's functions to page commands. An adapter gives the updater what it needs
 * from the application: events, exit, version and folders. The channel commands do their work on
 * the calling thread and answer before they return. Check and install run on the blocking pool,
 * load the updater settings there first, and answer through a responder they hold themselves.
 */
#include "main/commands/update_commands.hpp"

#include "framework/blocking_pool.hpp"
#include "platform/known_folders.hpp"
#include "updater/program_settings.hpp"
#include "updater_commands/updater_commands.hpp"
#include "user_config/data_folder.hpp"

namespace corvane {
namespace {

// Holds its own app handle, so a host can be used on a pool thread after the command has returned.
class AppUpdaterHost final : public UpdaterHost {
 public:
  explicit AppUpdaterHost(fw::App app) : app_(std::move(app)) {}
  void emit_event(std::string_view name, const nlohmann::ordered_json& payload) override {
    app_.emit(std::string(name), payload);
  }
  void request_exit(int code) override { app_.request_exit(code); }
  std::string app_version() const override { return app_.package().version; }
  Result<std::filesystem::path> current_executable() const override { return corvane::current_executable(); }
  // Each command creates a new host, so the flag is static: as a member it would start at false
  // for every call and could not show that an earlier call had started the installer.
  std::atomic<bool>& installer_started() override {
    static std::atomic<bool> started{false};  // one application per process
    return started;
  }
  Result<std::filesystem::path> app_data_folder() const override {
    auto folder = application_data_folder();
    if (!folder) return fail("the application data folder is unknown: neither XDG_DATA_HOME nor HOME is set");
    return *folder;
  }

 private:
  fw::App app_;
};

void reply(fw::InvokeMessage& message, const Result<nlohmann::ordered_json>& result) {
  if (result) message.responder->resolve(*result);
  else message.responder->reject(result.error());
}

}  // namespace

void update_get_channel_command(fw::App& app, fw::InvokeMessage& message) {
  reply(message, update_get_channel(AppUpdaterHost(app)));
}

void update_set_channel_command(fw::App& app, fw::InvokeMessage& message, UpdateChannelArgs args) {
  reply(message, update_set_channel(AppUpdaterHost(app), args.channel));
}

void update_check_command(fw::App& app, fw::InvokeMessage& message, UpdateCheckArgs args) {
  auto responder = message.responder;
  // App and responder are captured by value, since the references passed to this function may end
  // before the task runs.
  fw::spawn_blocking([app, responder, channel = std::move(args.channel)] {
    auto settings = program_updater_settings();
    // Without settings the call is refused with their error, and no check is made.
    if (!settings) return responder->reject(settings.error());
    auto result = update_check(*settings, AppUpdaterHost(app), channel);
    if (result) responder->resolve(*result);
    else responder->reject(result.error());
  });
}

void update_install_command(fw::App& app, fw::InvokeMessage& message, UpdateInstallArgs args) {
  auto responder = message.responder;
  fw::spawn_blocking([app, responder, channel = std::move(args.channel), token = std::move(args.access_token)] {
    auto settings = program_updater_settings();
    if (!settings) return responder->reject(settings.error());
    // The host is passed with shared ownership, unlike the temporary one in the check, so it can
    // outlive this call if the updater keeps a reference.
    auto result = update_install(*settings, std::make_shared<AppUpdaterHost>(app), channel, token);
    if (result) responder->resolve(*result);
    else responder->reject(result.error());
  });
}

}  // namespace corvane
