/*
 * Checks which monitor a point or a window belongs to, and the JSON a page gets for a monitor, all
 * on one made-up layout of two screens.
 */
#include <gtest/gtest.h>

#include "framework/plugins/monitors.h"

namespace murmel {
namespace {

// Two monitors side by side, the right one at scale 2 and shorter.
std::vector<MonitorInfo> two_monitors() {
  // The first rectangle is the whole screen, the second its work area; on the left one 40 rows at
  // the bottom are taken.
  return {MonitorInfo{"left", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0},
          MonitorInfo{std::nullopt, {1920, 0, 2560, 720}, {1920, 0, 2560, 720}, 2.0}};
}

TEST(Monitors, PointsAndWindowsFindTheirMonitor) {
  const auto m = two_monitors();
  struct PointCase {
    double x, y;
    std::optional<std::size_t> want;
  };
  // Right and bottom edges are exclusive: 1919.5 is still on the left monitor, 1920 on the right
  // one, and 1920 + 2560 = 4480 on none.
  for (const auto& c : {PointCase{0, 0, 0}, PointCase{1919.5, 1079, 0}, PointCase{1920, 0, 1},
                        PointCase{4479, 719, 1}, PointCase{4480, 0, std::nullopt}, PointCase{2000, 720, std::nullopt},
                        PointCase{-1, 10, std::nullopt}})
    EXPECT_EQ(monitor_at_point(m, c.x, c.y), c.want) << c.x << "," << c.y;

  struct RectCase {
    PixelRect window;
    std::size_t want;
  };
  // The larger overlap wins, and without any overlap the nearest monitor. So a window gets no
  // monitor only when the list is empty.
  for (const auto& c : {RectCase{{100, 100, 800, 600}, 0},
                        RectCase{{1800, 0, 200, 100}, 0},     // 120 columns left, 80 right
                        RectCase{{1880, 0, 200, 100}, 1},     // 40 left, 160 right
                        RectCase{{3000, 800, 147, 43}, 1},    // below the right one only
                        RectCase{{-500, 300, 100, 100}, 0},   // off every screen, nearest the left
                        RectCase{{5000, 100, 100, 100}, 1}})  // nearest the right
    EXPECT_EQ(monitor_of_rect(m, c.window), c.want) << c.window.x << "," << c.window.y;
  EXPECT_EQ(monitor_of_rect({}, PixelRect{0, 0, 10, 10}), std::nullopt);
}

TEST(Monitors, JsonHasThePagesShape) {
  const auto m = two_monitors();
  // Compared as text, so the order of the keys counts too.
  EXPECT_EQ(monitor_json(m[0]).dump(),
            R"({"name":"left","size":{"width":1920,"height":1080},"position":{"x":0,"y":0},)"
            R"("workArea":{"position":{"x":0,"y":0},"size":{"width":1920,"height":1040}},"scaleFactor":1.0})");
  EXPECT_TRUE(monitor_json(m[1])["name"].is_null());
  EXPECT_EQ(monitor_json(m[1])["scaleFactor"], 2.0);
}

}  // namespace
}  // namespace murmel
