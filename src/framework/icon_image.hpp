#pragma once
// One size of the application's icon, as the window and the tray hand it on.
#include <cstdint>
#include <vector>

namespace corvane {

struct IconImage {
  int size = 0;                    // width and height in pixels
  std::vector<std::uint8_t> rgba;  // size x size pixels, R G B A bytes, rows from the top
};

}  // namespace corvane
