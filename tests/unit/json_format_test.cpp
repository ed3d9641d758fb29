/*
 * Checks how floats and text become JSON text: format_f32 against a table, narrow_to_f32 at the
 * ends of the float range and to_json_text with bytes that are no UTF-8.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "framework/args.h"
#include "lib/json.h"

namespace murmel {
namespace {

TEST(FormatF32, ShortestRoundTripText) {
  struct Case { float value; const char* text; };
  const Case cases[] = {
      {0.4f, "0.4"},        {0.45f, "0.45"},     {1.0f, "1.0"},         {0.0f, "0.0"},
      {-2.5f, "-2.5"},      {1e20f, "1e20"},     {1.5e-7f, "1.5e-7"},   {123456.0f, "123456.0"},
      {0.3f, "0.3"},        {0.001f, "0.001"},   {3.4028235e38f, "3.4028235e38"},
      {std::numeric_limits<float>::infinity(), "null"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_f32(c.value), c.text) << c.text;
}

TEST(FormatF32, NarrowingFollowsTheNearestFloat) {
  // 1e39 lies above the largest float, about 3.4e38, so it becomes infinity, which format_f32
  // writes as null.
  EXPECT_EQ(narrow_to_f32(1e39), std::numeric_limits<float>::infinity());
  EXPECT_EQ(narrow_to_f32(-1e39), -std::numeric_limits<float>::infinity());
  EXPECT_EQ(narrow_to_f32(3.4028235e38), 3.4028235e38f);
  EXPECT_EQ(narrow_to_f32(1.0), 1.0f);
}

TEST(ToJsonText, InvalidUtf8BecomesReplacementCharacter) {
  // The literal is split because b is a hex digit and would be read as part of the escape.
  EXPECT_EQ(to_json_text(Json(std::string("a\xff" "b"))), "\"a\xEF\xBF\xBD" "b\"");
  EXPECT_EQ(to_json_text(Json("你好")), "\"你好\"");
}

}  // namespace
}  // namespace murmel
