/*
 * Creates the main window at start-up, and answers a second launch by passing on its link and
 * revealing that window.
 */
#include "main/setup_app.hpp"

#include "main/main_window.hpp"

namespace corvane {

Status setup_app(fw::App& app) {
  if (auto created = create_main_window(app); !created) return created;
  choose_reveal_mode(app);
  return {};
}

void on_second_instance(fw::App& app, std::vector<std::string> argv, std::string) {
  // argv[0] is the program itself, so a launch without arguments sends no link.
  if (argv.size() > 1) app.emit("deep-link://new-url", fw::Json::array({argv[1]}));
  reveal_main_window(app);
}

}  // namespace corvane
