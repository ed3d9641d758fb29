/*
 * Turns monitor descriptions into the JSON the pages receive and picks a monitor for a point or a
 * window. The functions keep no state: the caller passes the list in, and the two lookups answer
 * with an index into that same list.
 */
#include "framework/plugins/monitors.h"

#include <algorithm>
#include <limits>

namespace murmel {

Json position_json(std::int64_t x, std::int64_t y) { return Json{{"x", x}, {"y", y}}; }
Json size_json(std::int64_t width, std::int64_t height) { return Json{{"width", width}, {"height", height}}; }

Json monitor_json(const MonitorInfo& m) {
  return Json{{"name", m.name ? Json(*m.name) : Json(nullptr)},
              {"size", size_json(m.bounds.width, m.bounds.height)},
              {"position", position_json(m.bounds.x, m.bounds.y)},
              {"workArea",
               {{"position", position_json(m.work_area.x, m.work_area.y)},
                {"size", size_json(m.work_area.width, m.work_area.height)}}},
              {"scaleFactor", m.scale_factor}};
}

Json monitors_json(const std::vector<MonitorInfo>& monitors) {
  Json out = Json::array();
  for (const auto& m : monitors) out.push_back(monitor_json(m));
  return out;
}

std::optional<std::size_t> monitor_at_point(const std::vector<MonitorInfo>& monitors, double x, double y) {
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const PixelRect& b = monitors[i].bounds;
    // With the far edges excluded, neighbours never both claim a point: at x = 1920, a screen
    // spanning 0 to 1920 says no and the one starting there says yes. Where bounds overlap, the
    // first in the list wins.
    if (x >= double(b.x) && x < double(b.x + b.width) && y >= double(b.y) && y < double(b.y + b.height)) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> monitor_of_rect(const std::vector<MonitorInfo>& monitors, const PixelRect& w) {
  if (monitors.empty()) return std::nullopt;
  std::optional<std::size_t> best;
  std::int64_t best_area = 0;
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const PixelRect& b = monitors[i].bounds;
    // Length of the shared span, zero or negative when there is none: a window from 1800 to 2200
    // on a screen from 0 to 1920 gives 1920 - 1800 = 120.
    const std::int64_t dx = std::min(w.x + w.width, b.x + b.width) - std::max(w.x, b.x);
    const std::int64_t dy = std::min(w.y + w.height, b.y + b.height) - std::max(w.y, b.y);
    // Both sides are tested because two negative ones would multiply to a positive area. On equal
    // areas the earlier monitor stays.
    if (dx > 0 && dy > 0 && dx * dy > best_area) {
      best_area = dx * dy;
      best = i;
    }
  }
  if (best) return best;
  // Off every screen: the monitor nearest to the window's centre.
  const double cx = double(w.x) + double(w.width) / 2, cy = double(w.y) + double(w.height) / 2;
  double nearest = std::numeric_limits<double>::max();
  std::size_t pick = 0;
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const PixelRect& b = monitors[i].bounds;
    // Distance from the centre to the screen's span, 0 inside it: a centre at 2000 beside a screen
    // ending at 1920 gives 80.
    const double ex = std::max({double(b.x) - cx, 0.0, cx - double(b.x + b.width)});
    const double ey = std::max({double(b.y) - cy, 0.0, cy - double(b.y + b.height)});
    if (ex * ex + ey * ey < nearest) {
      nearest = ex * ex + ey * ey;
      pick = i;
    }
  }
  return pick;
}

}  // namespace murmel
