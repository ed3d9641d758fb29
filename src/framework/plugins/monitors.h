// Monitors as the pages see them: rectangles in physical pixels, the monitor
// under a point and the one that holds most of a window.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/json.h"

namespace murmel {

struct PixelRect {
  std::int64_t x = 0, y = 0, width = 0, height = 0;
};

struct MonitorInfo {
  std::optional<std::string> name;
  PixelRect bounds;     // physical pixels
  PixelRect work_area;  // physical pixels
  double scale_factor = 1.0;
};

// {"name","size":{width,height},"position":{x,y},"workArea":{position,size},"scaleFactor"}
Json monitor_json(const MonitorInfo& m);
Json monitors_json(const std::vector<MonitorInfo>& monitors);

// The monitor whose bounds hold the point (right and bottom edges excluded).
std::optional<std::size_t> monitor_at_point(const std::vector<MonitorInfo>& monitors, double x, double y);

// The monitor that shares the largest area with `window`; when it overlaps
// none, the one nearest to its centre. Nothing only when there are no monitors.
std::optional<std::size_t> monitor_of_rect(const std::vector<MonitorInfo>& monitors, const PixelRect& window);

// {"x","y"} and {"width","height"}
Json position_json(std::int64_t x, std::int64_t y);
Json size_json(std::int64_t width, std::int64_t height);

}  // namespace murmel
