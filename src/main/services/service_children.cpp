/*
 * Turns what the start-up has found into running services: paths, ports and tokens are copied into
 * the two structs the command builder reads, and the finished commands go straight to the
 * launcher. Both structs live only for this call, as the commands carry their own text. A service
 * that could not be spawned appears in the returned list, not as an exception.
 */
#include "main/services/service_children.hpp"

#include "main/data/database_choice.hpp"
#include "main/services/service_launch.hpp"
#include "main/services/sidecars.hpp"

namespace corvane {

std::vector<std::string> start_service_children(fw::App& app, const StartupValues& values,
                                                const std::function<void(const std::string& name)>& after_each) {
  ServiceContext context;
  // Node is started by this path, and the builder does not strip a "\\?\" prefix itself, so it has
  // to go here.
  context.node_path = display_path(values.node_path);
  context.config_path = values.config_path;
  context.database_path = values.database.path;
  context.database_source = std::string(database_source_name(values.database.source));
  context.data_folder = values.data_folder;
  context.real_data_folder = values.data_folder;  // as resolved, links and all
  context.resource_folder = values.resource_folder;
  context.logs_folder = values.logs_folder;
  // values.dist serves the rez paths only; the builder looks for the service scripts under
  // resource_folder.
  context.rez_folder = values.dist / "rez";
  context.rez_runtime_folder = values.dist / "rez/runtime";
  context.rez_runtime_program = values.dist / "rez/runtime/node";
  context.rez_launcher = values.dist / "rez/launcher.mjs";
  context.llama_server_pairs = values.llama_pairs;

  ServiceStartValues start;
  start.ui_port = values.ui_port;
  start.controller_port = values.controller_port;
  start.controller_token = values.controller_token;
  start.brevanth_token = values.brevanth_token;
  start.api_token = values.api_token;
  start.engine_port = values.engine_port;

  auto commands = build_service_commands(context, start);
  return launch_services(app, std::move(commands), values.logs_folder, after_each);
}

}  // namespace corvane
