// The window library's names and the interface library's version-bound calls stay in the two
// adaptation files, so that a move to another release of either touches those files alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct NameRule {
    const char* what;
    const char* pattern;
    std::set<std::string> allowed;  // file names in app/ that may use them
};

const NameRule rules[] = {
    {"window library names and headers", "SDL", {"sdl_compat.h", "sdl_compat.cpp"}},
    {"the interface library's back-end headers and calls", "imgui_impl_|ImGui_Impl", {"sdl_compat.cpp"}},
    {"1.86-only input, navigation and child window names",
     "\\bKeysDown\\b|\\bKeyMap\\b|NavInputs|ImGuiNavInput_|GetKeyIndex|IsNavInputTest|MouseDown\\[|"
     "ImGuiWindowFlags_NavFlattened",
     {"imgui_compat.h", "imgui_compat.cpp"}},
    {"the interface library's internal header, its draw list splitter and its invisible buttons",
     "imgui_internal\\.h|_Splitter|InvisibleButton", {"imgui_compat.cpp"}},
};

std::vector<fs::path> app_sources() {
    const char* root = std::getenv("VRNHW_SOURCE_DIR");
    std::vector<fs::path> files;
    if (!root) return files;
    for (const fs::directory_entry& e : fs::directory_iterator(fs::path(root) / "app")) {
        const std::string ext = e.path().extension().string();
        if (e.is_regular_file() && (ext == ".cpp" || ext == ".h")) files.push_back(e.path());
    }
    return files;
}

}  // namespace

TEST(CompatNames, StayInTheirAdaptationFiles) {
    const std::vector<fs::path> files = app_sources();
    ASSERT_FALSE(files.empty()) << "no sources found under VRNHW_SOURCE_DIR/app";
    for (const NameRule& rule : rules) {
        const std::regex re(rule.pattern);
        std::string outside;
        bool used_inside = false;
        for (const fs::path& path : files) {
            const bool allowed = rule.allowed.count(path.filename().string()) > 0;
            std::ifstream in(path);
            std::string line;
            for (int n = 1; std::getline(in, line); ++n) {
                if (!std::regex_search(line, re)) continue;
                if (allowed)
                    used_inside = true;
                else
                    outside += path.filename().string() + ":" + std::to_string(n) + ": " + line + "\n";
            }
        }
        EXPECT_EQ(outside, "") << rule.what << " outside their adaptation file";
        // A pattern that matches nothing at all would let every file pass.
        EXPECT_TRUE(used_inside) << rule.what << ": the pattern finds nothing in the adaptation files";
    }
}
