#pragma once
// The tray icon as the application describes it.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "framework/icon_image.hpp"

namespace corvane {

struct TrayMenuItem {
  std::string id;
  std::string text;
};

struct TrayConfig {
  std::string tooltip;
  // Every size the item offers, smallest first: the panel picks the one it draws.
  std::vector<IconImage> icons;
  // The icon's name in the icon theme; offered only when an installed theme has it.
  std::string icon_name;
  std::vector<TrayMenuItem> items;  // in menu order
  std::function<void()> on_activate;
  std::function<void(const std::string&)> on_menu_item;  // receives the item's id
};

}  // namespace corvane
