#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace corvane::fw {

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

// Everything a window is created from: the manifest's definitions and the page's
// create-window requests.
struct WindowDefinition {
  std::string label;
  std::string url;  // an app page ("index.html", "/?x=1") or an absolute http(s) URL
  std::string title;
  int width = 800;
  int height = 600;
  std::optional<int> min_width;
  std::optional<int> min_height;
  bool visible = true;
  bool centered = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool focus = true;
  bool fullscreen = false;
  bool maximized = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  std::optional<Rgba> background_color;
};

}  // namespace corvane::fw
