// Checks of the interface text table: its shape, the agreement of the two languages, the
// characters the interface fonts can draw, and that every key the code looks up is present.
#include "foundation/text_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const TextRow* find_row(const std::string& key) {
    for (size_t i = 0; i < TEXT_ROW_COUNT; ++i)
        if (text_rows[i].key && key == text_rows[i].key) return &text_rows[i];
    return nullptr;
}

std::string en_of(const char* key) {
    const TextRow* r = find_row(key);
    return r && r->en ? r->en : "<missing>";
}

std::string ru_of(const char* key) {
    const TextRow* r = find_row(key);
    return r && r->ru ? r->ru : "<missing>";
}

// Names between "{" and the next "}" with no brace inside: what the placeholder filling
// replaces when a pair of that name is given.
std::set<std::string> placeholder_names(const std::string& text) {
    std::set<std::string> names;
    static const std::regex re(R"(\{([^{}]*)\})");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
        names.insert((*it)[1].str());
    return names;
}

// Decodes UTF-8; false on a malformed sequence.
bool decode_utf8(const std::string& s, std::vector<char32_t>& out) {
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > s.size()) return false;
        char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        for (int k = 1; k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc >> 6) != 2) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        out.push_back(cp);
        i += len;
    }
    return true;
}

// The signs both languages may use besides ASCII: degree, em dash, ellipsis, minus, almost equal,
// and the no-break space that keeps a number with its unit (and the almost-equal sign with its
// number) on one line.
bool is_shared_sign(char32_t c) {
    return c == 0x00B0 || c == 0x2014 || c == 0x2026 || c == 0x2212 || c == 0x2248 || c == 0x00A0;
}

bool english_char_ok(char32_t c) { return (c >= 0x20 && c < 0x7F) || c == '\n' || is_shared_sign(c); }

bool russian_char_ok(char32_t c) {
    return english_char_ok(c) || (c >= 0x0410 && c <= 0x044F) || c == 0x0451 || c == 0x00AB || c == 0x00BB;
}

std::string hex(char32_t c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
    return buf;
}

}  // namespace

TEST(TextTable, KeysAreUniqueWellFormedAndEveryRowHasBothTexts) {
    std::set<std::string> seen;
    static const std::regex key_re(R"([a-z0-9]+(_[a-z0-9]+)*(\.d|\.layer)?)");
    for (size_t i = 0; i < TEXT_ROW_COUNT; ++i) {
        const TextRow& r = text_rows[i];
        ASSERT_NE(r.key, nullptr) << "row " << i;
        ASSERT_NE(r.en, nullptr) << r.key;
        ASSERT_NE(r.ru, nullptr) << r.key;
        EXPECT_TRUE(std::regex_match(r.key, key_re)) << "key '" << r.key << "'";
        EXPECT_TRUE(seen.insert(r.key).second) << "duplicate key " << r.key;
        EXPECT_STRNE(r.en, "") << r.key;
        EXPECT_STRNE(r.ru, "") << r.key;
    }
    EXPECT_EQ(seen.size(), 288u);
}

TEST(TextTable, DetailRowsBelongToAnExistingTitle) {
    for (size_t i = 0; i < TEXT_ROW_COUNT; ++i) {
        std::string key = text_rows[i].key;
        for (const char* suffix : {".d", ".layer"}) {
            size_t n = std::strlen(suffix);
            if (key.size() > n && key.compare(key.size() - n, n, suffix) == 0) {
                EXPECT_NE(find_row(key.substr(0, key.size() - n)), nullptr) << key;
            }
        }
    }
}

TEST(TextTable, BothLanguagesUseTheSamePlaceholders) {
    for (size_t i = 0; i < TEXT_ROW_COUNT; ++i) {
        const TextRow& r = text_rows[i];
        EXPECT_EQ(placeholder_names(r.en), placeholder_names(r.ru)) << r.key << "\n  en: " << r.en << "\n  ru: " << r.ru;
        // An unbalanced brace would show on screen as it is.
        std::string ru = r.ru, en = r.en;
        EXPECT_EQ(std::count(en.begin(), en.end(), '{'), std::count(en.begin(), en.end(), '}')) << r.key;
        EXPECT_EQ(std::count(ru.begin(), ru.end(), '{'), std::count(ru.begin(), ru.end(), '}')) << r.key;
    }
}

TEST(TextTable, TextsUseOnlyCharactersTheFontsCarry) {
    for (size_t i = 0; i < TEXT_ROW_COUNT; ++i) {
        const TextRow& r = text_rows[i];
        std::vector<char32_t> en, ru;
        ASSERT_TRUE(decode_utf8(r.en, en)) << r.key << " English is not UTF-8";
        ASSERT_TRUE(decode_utf8(r.ru, ru)) << r.key << " Russian is not UTF-8";
        for (char32_t c : en) EXPECT_TRUE(english_char_ok(c)) << r.key << " English has " << hex(c);
        for (char32_t c : ru) EXPECT_TRUE(russian_char_ok(c)) << r.key << " Russian has " << hex(c);
    }
}

TEST(TextTable, RowsWithLineBreaksAndSentenceRuns) {
    std::set<std::string> with_breaks;
    for (size_t i = 0; i < TEXT_ROW_COUNT; ++i)
        if (std::strchr(text_rows[i].en, '\n')) with_breaks.insert(text_rows[i].key);
    EXPECT_EQ(with_breaks, (std::set<std::string>{"linux_kit_note", "start_failed", "linux_kit_gone"}));
    for (const char* k : {"linux_kit_note", "start_failed", "linux_kit_gone"})
        EXPECT_NE(ru_of(k).find('\n'), std::string::npos) << k;
    // The kit notes are drawn as exactly two lines.
    for (const char* k : {"linux_kit_note", "linux_kit_gone"}) {
        std::string en = en_of(k), ru = ru_of(k);
        EXPECT_EQ(std::count(en.begin(), en.end(), '\n'), 1) << k;
        EXPECT_EQ(std::count(ru.begin(), ru.end(), '\n'), 1) << k;
    }
    EXPECT_EQ(en_of("start_failed"), "The launcher could not open its window:\n{err}\n\nThe details are in {log}.");

    // A link run continues the sentence: the runs' own spaces separate them, in both languages.
    for (auto get : {en_of, ru_of}) {
        for (const char* first : {"report1", "hw_text1"}) {
            std::string t = get(first);
            EXPECT_TRUE(!t.empty() && t.back() == ' ' && t[t.size() - 2] != ' ') << first << ": '" << t << "'";
        }
        for (const char* link : {"report_link", "hw_link"}) {
            std::string t = get(link);
            EXPECT_TRUE(!t.empty() && t.front() != ' ' && t.back() != ' ') << link << ": '" << t << "'";
        }
        for (const char* last : {"report2", "hw_text2"}) {
            std::string t = get(last);
            EXPECT_TRUE(t.size() > 1 && t[0] == ' ' && t[1] != ' ') << last << ": '" << t << "'";
        }
    }
    EXPECT_EQ(en_of("report1") + en_of("report_link") + en_of("report2"),
              "If you think this is a bug, please open an issue on GitHub and attach varnhollow-setup.log.");
    EXPECT_EQ(en_of("hw_text1") + en_of("hw_link") + en_of("hw_text2"),
              "Your graphics card does not meet the minimum requirements. The game may not work. "
              "See the system requirements of the game.");
}

TEST(TextTable, TextsTheLauncherFillsAndTheDurationWords) {
    struct Case { const char* key; const char* en; };
    const Case cases[] = {
        {"vram_low", "{gpu}: {gb}\u00A0GB of video memory"},
        {"need_free", "Needs \u2248\u00A0{need}\u00A0GB. Free: {free}\u00A0GB."},
        {"no_space", "Not enough space on {drive} \u2014 choose another folder or free some space."},
        {"disk_space", "not enough disk space: {need_gb}\u00A0GB needed on {drive}, {free_gb}\u00A0GB free"},
        {"linux_kit_missing",
         "the Linux kit (deps\\linux) is missing: download the release again and extract it over this folder"},
        {"calib_wait", "Don't touch the gamepad\u2026 {n}"},
        {"act_minus", "\u2212 \u2014 map"},
        {"deg_s", "\u00B0/s"},
        {"min", "{m} min"},
        {"ms", "{m}m {s}s"},
        {"s", "{s}s"},
        {"hm", "{h}h {m}m"},
    };
    for (const Case& c : cases) EXPECT_EQ(en_of(c.key), c.en) << c.key;
}

// The missing-files screen names the program file and the archive as this build's release ships
// them: a ZIP on Windows, a .tar.gz on Linux, which is extracted whole (nothing there runs from
// inside the archive).
TEST(TextTable, MissingFilesTextNamesTheShippedProgramAndArchive) {
#ifdef _WIN32
    const char* program = "Varnhollow Launcher.exe";
    const char* archive = "ZIP";
    const char* other = ".tar.gz";
#else
    const char* program = "varnhollow-launcher";
    const char* archive = ".tar.gz";
    const char* other = "ZIP";
#endif
    for (const std::string& text : {en_of("broken_text"), ru_of("broken_text")}) {
        EXPECT_NE(text.find(program), std::string::npos) << text;
        EXPECT_NE(text.find(archive), std::string::npos) << text;
        EXPECT_EQ(text.find(other), std::string::npos) << text;
#ifndef _WIN32
        EXPECT_EQ(text.find(".exe"), std::string::npos) << text;
        EXPECT_EQ(text.find("inside"), std::string::npos) << text;
#endif
    }
}

// Every literal key passed straight to a lookup in the launcher's code must be in the table.
// A literal followed by "+" is the fixed start of a key built at run time: some key must
// begin with it. The upscaler label "FSR 3.1" is looked up on purpose and comes back as it is.
TEST(TextTable, EveryKeyTheCodeLooksUpExists) {
    const char* root_env = std::getenv("VRNHW_SOURCE_DIR");
    ASSERT_NE(root_env, nullptr) << "VRNHW_SOURCE_DIR is not set";
    fs::path root(root_env);
    static const std::regex call_re(R"re(\b(tr|tr_has_key|tr_format|tr_format_json)\s*\(\s*"((?:[^"\\]|\\.)*)"\s*(\+)?)re");
    for (const char* dir : {"foundation", "prepare", "app"}) {
        fs::path d = root / dir;
        if (!fs::is_directory(d)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(d)) {
            if (!entry.is_regular_file()) continue;
            std::string ext = entry.path().extension().string();
            if (ext != ".cpp" && ext != ".h") continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream ss;
            ss << in.rdbuf();
            std::string src = ss.str();
            for (auto it = std::sregex_iterator(src.begin(), src.end(), call_re); it != std::sregex_iterator(); ++it) {
                std::string key = (*it)[2].str();
                bool prefix = (*it)[3].matched;
                std::string where = entry.path().lexically_relative(root).string() + ": " + (*it)[0].str();
                if (key == "FSR 3.1") continue;
                if (prefix) {
                    bool any = false;
                    for (size_t i = 0; i < TEXT_ROW_COUNT && !any; ++i)
                        any = std::strncmp(text_rows[i].key, key.c_str(), key.size()) == 0;
                    EXPECT_TRUE(any) << "no key begins with the prefix in " << where;
                } else {
                    EXPECT_NE(find_row(key), nullptr) << "unknown key in " << where;
                }
            }
        }
    }
}
