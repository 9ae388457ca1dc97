#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "foundation/paths.h"
#include "prepare/builder_runs.h"
#include "prepare/estimates.h"
#include "prepare/game_folder.h"
#include "temp_folder.h"

namespace {

struct Estimates : ::testing::Test {
    TempFolder root, other;
    Preparation prep;  // reads the space file afresh
    void SetUp() override {
        root_dir = install_dir = tools_dir = root.path;
        platform = "windows";
    }
};

TEST_F(Estimates, DiskNeedWithoutSpaceFile) {
    EXPECT_EQ(prep.disk_need_gb(), 40);
    install_dir = other.path;  // a separate folder that needs the builder
    EXPECT_EQ(prep.disk_need_gb(), 41);
    platform = "linux";
    EXPECT_EQ(prep.disk_need_gb(), 77);
    platform = "both";
    install_dir = root.path;
    EXPECT_EQ(prep.disk_need_gb(), 76);
    platform = "Linux";
    EXPECT_EQ(prep.disk_need_gb(), 40);
}

TEST_F(Estimates, DiskNeedFromSpaceFileReadOnce) {
    write_text(root / "tools/disk_space.json", R"({"deck_gb":20})");
    platform = "linux";
    EXPECT_EQ(prep.disk_need_gb(), 60);
    write_text(root / "tools/disk_space.json", R"({"build_gb":10,"copy_gb":2,"deck_gb":3})");
    EXPECT_EQ(prep.disk_need_gb(), 60);  // not read again
    prep.disk_build_gb = -1;
    install_dir = other.path;
    EXPECT_EQ(prep.disk_need_gb(), 15);
}

TEST_F(Estimates, BuildTimeExamples) {
    struct Case {
        const char* record;  // null: no build record
        const char* platform;
        double secs;  // NAN: not checked
        int lo, hi;   // 0: only checked for being a sane range
    } cases[] = {
        {nullptr, "windows", 0, 30, 40},
        {nullptr, "linux", 0, 30, 45},
        {nullptr, "both", 0, 50, 65},
        {nullptr, "other", 0, 30, 40},
        {R"({"full_secs":3600,"platforms":["windows"]})", "windows", 3600, 50, 70},
        {R"({"full_secs":3600,"platforms":["windows"]})", "both", 5832, 85, 115},
        {R"({"full_secs":8100,"platforms":["linux","windows"]})", "windows", 5000, 75, 95},
        {R"({"full_secs":8100,"platforms":["linux","windows"]})", "linux", 5300, 75, 105},
        {R"({"full_secs":1590,"platforms":["linux"]})", "windows", 1500, 20, 30},
        {R"({"full_secs":60,"platforms":["windows"]})", "windows", 60, 5, 10},
        {R"({"full_secs":60,"platforms":[]})", "windows", 60, 5, 10},
        {R"({"platforms":["windows"]})", "windows", 0, 30, 40},
        {R"({"full_secs":-500})", "windows", -500, 30, 40},
        {R"({"full_secs":1e999})", "windows", NAN, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.record ? c.record : "no record") + " " + c.platform);
        std::filesystem::remove(root / "data/setup.json");
        if (c.record) write_text(root / "data/setup.json", c.record);
        if (!std::isnan(c.secs)) {
            EXPECT_NEAR(estimate_full_build_seconds(c.platform), c.secs, 1e-6);
        }
        int32_t lo = -1, hi = -1;
        estimate_full_build_minutes(c.platform, lo, hi);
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

TEST_F(Estimates, EmptyPlatformMeansCurrent) {
    write_text(root / "data/setup.json", R"({"full_secs":3600,"platforms":["windows"]})");
    platform = "both";
    EXPECT_NEAR(estimate_full_build_seconds(""), 5832, 1e-6);
    std::filesystem::remove(root / "data/setup.json");
    int32_t lo, hi;
    estimate_full_build_minutes("", lo, hi);
    EXPECT_EQ(lo, 50);
    EXPECT_EQ(hi, 65);
}

}  // namespace
