/*
 * Tests the disk-space and build-time estimates against files the tests write into a temporary
 * root: tools/disk_space.json for disk figures, data/setup.json for the build record. Each test
 * builds a fresh Preparation from the shared program context, then changes platform or install
 * folder and compares the result with fixed numbers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "foundation/paths.h"
#include "prepare/builder_runs.h"
#include "prepare/estimates.h"
#include "prepare/game_folder.h"
#include "temp_folder.h"
#include "model_program.h"

namespace {

struct Estimates : ::testing::Test {
    TempFolder root, other;
    Preparation prep{program().context};  // reads the space file afresh
    void SetUp() override {
        // All three folders start at the same root, so the install folder counts as the same
        // folder unless a test points it at the other temporary folder.
        program().context.root_dir = program().context.install_dir = program().context.tools_dir = root.path;
        program().context.platform = Platform::windows;
    }
};

// With no space file: Windows in the root needs 40, a separate folder 41, Linux there 77, and both
// platforms back in the root 76.
TEST_F(Estimates, DiskNeedWithoutSpaceFile) {
    EXPECT_EQ(prep.disk_need_gb(), 40);
    program().context.install_dir = other.path;  // a separate folder that needs the builder
    EXPECT_EQ(prep.disk_need_gb(), 41);
    program().context.platform = Platform::linux;
    EXPECT_EQ(prep.disk_need_gb(), 77);
    program().context.platform = Platform::both;
    program().context.install_dir = root.path;
    EXPECT_EQ(prep.disk_need_gb(), 76);
}

// After the first read, the first file's figure of 60 stays even when the file changes; only the
// explicit call brings in the new figures.
TEST_F(Estimates, DiskNeedFromSpaceFileReadOnce) {
    write_text(root / "tools/disk_space.json", R"({"deck_gb":20})");
    program().context.platform = Platform::linux;
    EXPECT_EQ(prep.disk_need_gb(), 60);
    write_text(root / "tools/disk_space.json", R"({"build_gb":10,"copy_gb":2,"deck_gb":3})");
    EXPECT_EQ(prep.disk_need_gb(), 60);  // not read again
    prep.use_disk_space_figures(-1, 1, 36);  // read the file again
    program().context.install_dir = other.path;
    EXPECT_EQ(prep.disk_need_gb(), 15);
}

// Each case removes or writes the record, then checks the seconds and the minute range; a Windows
// record of 3600 seconds, an hour, gives 50 to 70 minutes.
TEST_F(Estimates, BuildTimeExamples) {
    struct Case {
        const char* record;  // null: no build record
        Platform platform;
        double secs;  // NAN: not checked
        int lo, hi;   // 0: only checked for being a sane range
    } cases[] = {
        {nullptr, Platform::windows, 0, 30, 40},
        {nullptr, Platform::linux, 0, 30, 45},
        {nullptr, Platform::both, 0, 50, 65},
        {R"({"full_secs":3600,"platforms":["windows"]})", Platform::windows, 3600, 50, 70},
        {R"({"full_secs":3600,"platforms":["windows"]})", Platform::both, 5832, 85, 115},
        {R"({"full_secs":8100,"platforms":["linux","windows"]})", Platform::windows, 5000, 75, 95},
        {R"({"full_secs":8100,"platforms":["linux","windows"]})", Platform::linux, 5300, 75, 105},
        {R"({"full_secs":1590,"platforms":["linux"]})", Platform::windows, 1500, 20, 30},
        {R"({"full_secs":60,"platforms":["windows"]})", Platform::windows, 60, 5, 10},
        {R"({"full_secs":60,"platforms":[]})", Platform::windows, 60, 5, 10},
        {R"({"platforms":["windows"]})", Platform::windows, 0, 30, 40},
        {R"({"full_secs":-500})", Platform::windows, -500, 30, 40},
        {R"({"full_secs":1e999})", Platform::windows, NAN, 0, 0},
    };
    // Removing the record first keeps one case's file from reaching the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.record ? c.record : "no record") + " " + platform_name(c.platform));
        std::filesystem::remove(root / "data/setup.json");
        if (c.record) write_text(root / "data/setup.json", c.record);
        if (!std::isnan(c.secs)) {
            EXPECT_NEAR(estimate_full_build_seconds(program().context, c.platform), c.secs, 1e-6);
        }
        // Starting at -1 makes an estimate that never sets them fail the range checks.
        int32_t lo = -1, hi = -1;
        estimate_full_build_minutes(program().context, c.platform, lo, hi);
        if (c.lo) {
            EXPECT_EQ(lo, c.lo);
            EXPECT_EQ(hi, c.hi);
        } else {
            EXPECT_GE(lo, 5);
            EXPECT_GT(hi, lo);
            EXPECT_EQ(lo % 5, 0);
        }
    }
}

// A negative recorded time falls back to the default here (2100 for Windows), where
// estimate_full_build_seconds above returned it as -500.
TEST_F(Estimates, ExpectedFullBuildFallsBackToTheDefaultScaled) {
    struct Case {
        const char* record;  // null: no build record
        Platform platform;
        double secs;
    } cases[] = {
        {nullptr, Platform::windows, 2100},
        {nullptr, Platform::linux, 2226},
        {nullptr, Platform::both, 3402},
        {R"({"full_secs":-5,"platforms":["windows"]})", Platform::windows, 2100},
        {R"({"full_secs":3600,"platforms":["windows"]})", Platform::both, 5832},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(root / "data/setup.json");
        if (c.record) write_text(root / "data/setup.json", c.record);
        EXPECT_NEAR(expected_full_build_seconds(program().context, c.platform), c.secs, 1e-6) << (c.record ? c.record : "no record");
    }
}

}  // namespace
