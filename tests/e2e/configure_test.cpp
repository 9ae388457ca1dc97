// A build configured with plain cmake before scripts/install-deps.sh has put the fonts in place
// stops at once and says what to run, rather than building a program without its title font.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "launcher_copy.h"
#include "test_util.h"

namespace {

namespace lc = launcher_copy;
namespace fs = std::filesystem;

TEST(Configure, AMissingFontStopsItNamingTheInstallScript) {
    const std::string tmp = lc::temp_dir("vrnhw-configure");
    const int code = lc::run("/usr/bin/env",
                             {"cmake", "-S", test_util::source_dir(), "-B", tmp + "/build", "-G", "Ninja",
                              "-DLAUNCHER_FONT_TITLE_DIR=" + tmp + "/no-fonts"},
                             {"CMAKE_C_COMPILER_LAUNCHER=", "CMAKE_CXX_COMPILER_LAUNCHER="}, tmp + "/out.txt");
    const std::string out = lc::read_file(tmp + "/out.txt");
    EXPECT_NE(code, 0) << out;
    EXPECT_NE(out.find("scripts/install-deps.sh"), std::string::npos) << out;
    EXPECT_NE(out.find("MontserratAlternates-Bold.ttf: " + tmp + "/no-fonts/"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(tmp + "/build/build.ninja"));
    std::error_code ec;
    fs::remove_all(tmp, ec);
}

}  // namespace
