#pragma once
// The tray icon as the application describes it.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace corvane {

struct TrayMenuItem {
  std::string id;
  std::string text;
};

struct TrayConfig {
  std::string tooltip;
  std::vector<std::uint8_t> icon_rgba;  // icon_width x icon_height pixels, R G B A bytes
  int icon_width = 0;
  int icon_height = 0;
  std::vector<TrayMenuItem> items;  // in menu order
  std::function<void()> on_activate;
  std::function<void(const std::string&)> on_menu_item;  // receives the item's id
};

}  // namespace corvane
