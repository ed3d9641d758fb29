/*
 * Checks which file names downloads accept: a model name may be a relative path with either
 * separator, an update name must be a single plain component.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/update.h"
#include "speech/model_download.h"

namespace murmel {
namespace {

using namespace std::string_literals;

// Dots are refused only as a whole ".." component, so "a..b/x..onnx" passes, and "C.onnx" has no
// colon to make it a drive.
TEST(ModelFileName, AcceptsRelativePathsWithEitherSeparator) {
  for (const std::string& name : std::vector<std::string>{"model.onnx", "sensevoice/model.onnx", "sensevoice\\model.onnx",
                                 "a/b\\c/tokens.txt", "./model.onnx", "a..b/x..onnx", "C.onnx"})
    EXPECT_TRUE(check_model_filename(name)) << name;
}

// The s suffix keeps the text after the NUL byte, which a plain literal would lose.
TEST(ModelFileName, RefusesEscapesPrefixesAndNonFiles) {
  for (const std::string& name : std::vector<std::string>{"../x.onnx", "..\\x.onnx", "a/../../x.onnx", "a\\..\\x.onnx", "a/..",
                                 "C:\\x.onnx", "c:x.onnx", "Z:/x.onnx", "\\\\server\\share\\x.onnx",
                                 "//server/share/x.onnx", "/abs/x.onnx", "\\x.onnx", "", "a/", "a\\.",
                                 "x.onnx\0/../../y"s}) {
    auto checked = check_model_filename(name);
    ASSERT_FALSE(checked) << name;
    EXPECT_NE(checked.error().find("Invalid model file name"), std::string::npos);
  }
}

// Only "." and ".." are special here; "..." is an ordinary name.
TEST(UpdateFileName, AcceptsOnlyPlainNames) {
  for (const std::string& name : std::vector<std::string>{"setup.exe", "Murmel_0.2.0_x64-setup.exe", "...", "a..b"})
    EXPECT_TRUE(check_update_filename(name)) << name;
  for (const std::string& name : std::vector<std::string>{"", ".", "..", "..\\setup.exe", "C:\\setup.exe", "sub/setup.exe", "a:b",
                                 "setup\0.exe"s})
    EXPECT_FALSE(check_update_filename(name)) << name;
}

}  // namespace
}  // namespace murmel
