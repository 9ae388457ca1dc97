// What the launcher asks of Windows about the window and the machine: the dark title bar's two
// attributes, the system's language and the processor count.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "foundation/i18n.h"
#include "win_test_util.h"

namespace {

struct AttributeCall {
    void* window;
    unsigned long attribute;
    unsigned long size;
    DWORD value;
};
std::vector<AttributeCall> attribute_calls;

long record_attribute(void* window, unsigned long attribute, const void* value, unsigned long size) {
    DWORD v = 0;
    if (size == sizeof v) std::memcpy(&v, value, sizeof v);
    attribute_calls.push_back({window, attribute, size, v});
    return S_OK;
}

}  // namespace

TEST(Win32Facts, TheDarkTitleBarAsksForDarkModeAndTheCaptionColour) {
    HWND hwnd = CreateWindowExW(0, L"STATIC", L"title bar", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(hwnd, nullptr);
    // The real call first: Wine refuses the attributes, which must leave the window as it is.
    plat_set_dark_title_bar(reinterpret_cast<uintptr_t>(hwnd));
    EXPECT_TRUE(IsWindow(hwnd));

    // Wine keeps no attribute to read back: the calls are recorded instead.
    const DwmAttributeCall real = plat_dwm_set_attribute;
    plat_dwm_set_attribute = record_attribute;
    attribute_calls.clear();
    plat_set_dark_title_bar(reinterpret_cast<uintptr_t>(hwnd));
    plat_set_dark_title_bar(0);  // no window: no call
    plat_dwm_set_attribute = real;
    DestroyWindow(hwnd);
    ASSERT_EQ(attribute_calls.size(), 2u);
    // DWMWA_USE_IMMERSIVE_DARK_MODE on, then DWMWA_CAPTION_COLOR the colour reference of
    // red, green and blue 15: 0x000F0F0F; each a 4-byte value.
    EXPECT_EQ(attribute_calls[0].window, hwnd);
    EXPECT_EQ(attribute_calls[0].attribute, 20u);
    EXPECT_EQ(attribute_calls[0].size, 4u);
    EXPECT_EQ(attribute_calls[0].value, 1u);
    EXPECT_EQ(attribute_calls[1].window, hwnd);
    EXPECT_EQ(attribute_calls[1].attribute, 35u);
    EXPECT_EQ(attribute_calls[1].size, 4u);
    EXPECT_EQ(attribute_calls[1].value, 0x000F0F0Fu);
}

TEST(Win32Facts, TheSystemLanguageIsTheFirstPreferredOnes) {
    // The lists as GetUserPreferredUILanguages gives them; Wine gives one entry only.
    struct Case {
        std::wstring names;
        const char* language;
    } cases[] = {
        {std::wstring(L"ru-RU\0en-US\0\0", 14), "ru"},
        {std::wstring(L"RU-ru\0\0", 7), "ru"},
        {std::wstring(L"ru\0\0", 4), "ru"},
        {std::wstring(L"uk-UA\0ru-RU\0\0", 14), "uk"},  // Russian second counts for nothing
        {std::wstring(L"en-GB\0\0", 7), "en"},
        {std::wstring(L"\0", 1), ""},
        {L"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(first_preferred_language(c.names), c.language) << c.language;

    // The system's own answer. Wine takes the user's interface language from the desktop's
    // (LC_ALL, else LANG), which a Windows program cannot change for a process it starts:
    // scripts/test-windows.sh runs this test again under a Russian and a Ukrainian desktop.
    std::string desktop = wintest::env("LC_ALL");
    if (desktop.empty()) desktop = wintest::env("LANG");
    std::string expected = desktop.substr(0, desktop.find_first_of("_.@"));
    if (expected.empty() || expected == "C" || expected == "POSIX") expected = "en";
    std::printf("    desktop %s: system language \"%s\"\n", desktop.c_str(), plat_preferred_language().c_str());
    EXPECT_EQ(plat_preferred_language(), expected) << desktop;
    EXPECT_EQ(system_language(), expected == "ru" ? Language::russian : Language::english) << desktop;
}

TEST(Win32Facts, TheProcessorCountIsTheMachinesAndAtLeastOne) {
    // The machine's count as Linux gives it (test-windows.sh); every processor group counts.
    const std::string host = wintest::env("VRNHW_WIN_HOST_CPUS");
    if (!host.empty()) {
        EXPECT_EQ(plat_cpu_count(), std::atoi(host.c_str()));
    } else {
        std::printf("    VRNHW_WIN_HOST_CPUS is not set: the machine's count is not compared\n");
    }
    EXPECT_GE(plat_cpu_count(), 1);
    struct Case {
        unsigned long active, listed;
        int count;
    } cases[] = {
        {8, 8, 8},
        {96, 64, 96},  // more than one group: the system information lists the program's group alone
        {0, 4, 4},     // the active count unknown
        {0, 0, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(processor_count(c.active, c.listed), c.count) << c.active << " " << c.listed;
}
