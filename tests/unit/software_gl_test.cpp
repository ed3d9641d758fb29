#include "framework/software_gl.h"

#include <gtest/gtest.h>

#include <fstream>

#include "temp_folder.h"

namespace murmel {
namespace {

TEST(SoftwareGl, DecidedByTheRenderNodeAndMesasReadingOfTheVariable) {
  struct Case {
    const char* variable;  // LIBGL_ALWAYS_SOFTWARE, null when unset
    bool render_node;
    bool software;
  };
  const Case cases[] = {
      {nullptr, true, false}, {nullptr, false, true},  // the GPU decides
      {"", true, false},      {"", false, true},
      {"1", true, true},      {"1", false, true},      // Mesa told to draw in software
      {"true", true, true},   {"TRUE", true, true},     {"yes", true, true}, {"Y", true, true},
      {"0", true, false},     {"0", false, true},      // told not to: only a GPU can help it
      {"false", true, false}, {"no", true, false},     {"N", true, false},
      {"2", true, false},     {"on", true, false},     // Mesa keeps its default for other values
  };
  for (const Case& c : cases)
    EXPECT_EQ(gl_drawn_in_software(c.variable, c.render_node), c.software)
        << (c.variable ? c.variable : "(unset)") << (c.render_node ? " with" : " without") << " a render node";
}

TEST(SoftwareGl, ARenderNodeIsARenderDEntryOfTheFolder) {
  testing::TempFolder dri;
  EXPECT_FALSE(has_render_node(dri.path / "missing"));
  EXPECT_FALSE(has_render_node(dri.path));
  std::ofstream(dri.path / "card0");
  EXPECT_FALSE(has_render_node(dri.path));  // a display controller alone draws nothing
  std::ofstream(dri.path / "renderD128");
  EXPECT_TRUE(has_render_node(dri.path));
}

}  // namespace
}  // namespace murmel
