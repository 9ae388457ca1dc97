// The environment as the launcher reads it on Windows: from the UTF-16 block, whatever the ANSI
// code page (this test program has no UTF-8 manifest, so the C runtime's getenv would turn every
// Cyrillic letter into "?"), and the launcher root with the system's own separators.
#include <gtest/gtest.h>

#include "foundation/child_process.h"
#include "foundation/paths.h"
#include "win_test_util.h"

namespace {

// Sets a variable for the scope's length; nullptr removes it.
struct ScopedEnv {
    std::wstring name;
    ScopedEnv(const wchar_t* n, const wchar_t* value) : name(n) { SetEnvironmentVariableW(n, value); }
    ~ScopedEnv() { SetEnvironmentVariableW(name.c_str(), nullptr); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
};

}  // namespace

TEST(Win32Environment, VariablesArriveAsUtf8WhateverTheCodePage) {
    struct Case {
        const wchar_t* value;  // nullptr: not set
        bool set;
        std::string utf8;
    } cases[] = {
        {L"C:\\Игры\\Варнхолл", true, "C:\\Игры\\Варнхолл"},
        {L"", true, ""},
        {nullptr, false, ""},
        // Longer than the first buffer, so the read is made again at the right size.
        {L"D:\\Очень длинная папка\\ещё одна папка с пробелами\\и третья\\Varnhollow", true,
         "D:\\Очень длинная папка\\ещё одна папка с пробелами\\и третья\\Varnhollow"},
    };
    for (const Case& c : cases) {
        ScopedEnv env(L"VRNHW_WIN_TEST_VALUE", c.value);
        std::string got = "stale";
        EXPECT_EQ(plat_get_env("VRNHW_WIN_TEST_VALUE", got), c.set) << c.utf8;
        EXPECT_EQ(got, c.utf8);
        EXPECT_EQ(plat_env("VRNHW_WIN_TEST_VALUE"), c.utf8);
    }

    // What the launcher makes of them: the interpreter that "VRNHW_PYTHON" names, taken as it is.
    wintest::TempFolder root;  // holds no deps\python\python.exe
    ScopedEnv python(L"VRNHW_PYTHON", L"C:\\Программы\\Python 3\\python.exe");
    EXPECT_EQ(find_python(root.path), "C:\\Программы\\Python 3\\python.exe");
}

TEST(Win32Environment, TheToolsInheritUtf8AndUnbufferedOutput) {
    // Set once at the start (plat_process_init, as the launcher's main does) and inherited by
    // every tool run.
    for (const auto& [name, value] : {std::pair<const char*, const char*>{"PYTHONIOENCODING", "utf-8"},
                                      std::pair<const char*, const char*>{"PYTHONUNBUFFERED", "1"}}) {
        wintest::HelperRun run = wintest::run_helper({"--env", name});
        EXPECT_EQ(run.exit_code, 0) << name;
        EXPECT_EQ(run.output, std::string(value) + "\n") << name;
    }
}

TEST(Win32Environment, TheLauncherRootTakesBackslashes) {
    const std::string cwd = plat_current_dir();
    ASSERT_FALSE(cwd.empty());
    struct Case {
        const wchar_t* root_env;
        std::string root;
    } cases[] = {
        {L"C:/Игры/Варнхолл", "C:\\Игры\\Варнхолл"},
        {L"C:/Games\\mixed/Varnhollow/", "C:\\Games\\mixed\\Varnhollow\\"},
        {L"\\\\server/share/Varnhollow", "\\\\server\\share\\Varnhollow"},
        {L"relative/root", join_path(cwd, "relative\\root")},
        {nullptr, base_dir()},
    };
    for (const Case& c : cases) {
        ScopedEnv env(L"VRNHW_ROOT", c.root_env);
        EXPECT_EQ(launcher_root_dir(plat_env("VRNHW_ROOT")), c.root) << c.root;
    }
}
