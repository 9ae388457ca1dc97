/*
 * Tests the translation layer: key lookup with its fallbacks, one-pass placeholder substitution
 * from pairs or JSON members, language names and codes, duration text in both languages, marks for
 * control characters in one-line text, and a UTF-8 check. `tr` and the formatters read the global
 * `ui_lang` and take no language argument. The fixture therefore sets it to English before and
 * after every test, so a test that switches to Russian cannot leak that into the next one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "foundation/i18n.h"
#include "foundation/json.h"
#include "foundation/text_table.h"

namespace {

// Every test starts and ends in English.
class I18n : public ::testing::Test {
protected:
    void SetUp() override { ui_lang = Language::english; }
    void TearDown() override { ui_lang = Language::english; }
};

TEST_F(I18n, LookupFallsBackRussianToEnglishToKey) {
    // A key the table lacks comes back as itself, as an owned copy of a temporary key.
    std::string missing = tr(std::string("no_such_") + "key");
    EXPECT_EQ(missing, "no_such_key");
    EXPECT_FALSE(tr_has_key("no_such_key"));
    EXPECT_EQ(tr(""), "");
    EXPECT_EQ(tr("FSR 3.1"), "FSR 3.1");
    ui_lang = Language::russian;
    EXPECT_EQ(tr("no_such_key"), "no_such_key");

    // A row without a Russian text serves its English text in both languages.
    const TextRow only_en{"k", "English only", ""};
    // A null Russian pointer is handled like an empty one: both fall back to the English text.
    const TextRow null_ru{"k", "English only", nullptr};
    const TextRow both{"k", "English", "Русский текст"};
    EXPECT_STREQ(text_of_row(only_en, Language::russian), "English only");
    EXPECT_STREQ(text_of_row(null_ru, Language::russian), "English only");
    EXPECT_STREQ(text_of_row(both, Language::russian), "Русский текст");
    EXPECT_STREQ(text_of_row(both, Language::english), "English");
    // An enum value outside the known languages, here 7, reads as English.
    EXPECT_STREQ(text_of_row(both, static_cast<Language>(7)), "English");
}

TEST_F(I18n, EveryRowInBothLanguages) {
    for (size_t i = 0; i < TEXT_ROW_COUNT; ++i) {
        const TextRow& row = text_rows[i];
        ASSERT_TRUE(tr_has_key(row.key)) << row.key;
        ui_lang = Language::english;
        EXPECT_EQ(tr(row.key), row.en) << row.key;
        ui_lang = Language::russian;
        // The expected Russian text repeats `text_of_row`'s rule: a null or empty Russian column
        // yields the English one.
        EXPECT_EQ(tr(row.key), (row.ru && row.ru[0]) ? row.ru : row.en) << row.key;
    }
}

// Unmatched braces stay literal, and inserted text is never rescanned, so "{v}" becoming "{w}" is
// left as it is. When a name appears twice, the first pair wins. An empty name matches "{}". Names
// absent from the pairs keep their braces.
TEST_F(I18n, SubstitutesPlaceholdersInOnePass) {
    struct Case {
        const char* templ;
        PlaceholderPairs pairs;
        const char* out;
    };
    const Case cases[] = {
        {"Version {v}", {{"v", "1.2.3"}}, "Version 1.2.3"},
        {"Version {v}", {}, "Version {v}"},
        {"{a}{a}", {{"a", "x"}}, "xx"},
        {"{a", {{"a", "x"}}, "{a"},
        {"a}", {{"a", "x"}}, "a}"},
        {"}{", {{"", "x"}}, "}{"},
        {"{}", {{"a", "x"}}, "{}"},
        {"{}", {{"", "e"}}, "e"},
        {"{a{b}", {{"b", "x"}}, "{ax"},
        {"{a{b}", {{"a{b", "y"}}, "y"},
        {"{v} and {w}", {{"v", "{w}"}, {"w", "W"}}, "{w} and W"},
        {"{v}", {{"v", "{v}"}}, "{v}"},
        {"{n}{n}", {{"n", "first"}, {"n", "second"}}, "firstfirst"},
        {"{x} {y}", {{"y", "Y"}}, "{x} Y"},
        {"{{{a}}}", {{"a", "1"}}, "{{1}}"},
        {"не {m} мин", {{"m", "5"}}, "не 5 мин"},
        {"", {{"a", "x"}}, ""},
    };
    // Streaming the template labels a failing case.
    for (const Case& c : cases) EXPECT_EQ(substitute_placeholders(c.templ, c.pairs), c.out) << c.templ;

    // The length argument keeps the embedded NUL. The single-NUL name still has to match, so names
    // are compared as whole strings.
    std::string with_nul("a{\0}b", 5);
    EXPECT_EQ(substitute_placeholders(with_nul, {{std::string(1, '\0'), "z"}}), "azb");
}

TEST_F(I18n, FormatsFromJsonMembers) {
    JsonValue args;
    ASSERT_TRUE(parse_json("{\"gpu\":\"GTX 960\",\"gb\":2}", args));
    EXPECT_EQ(tr_format_json("vram_low", args), "GTX 960: 2\u00A0GB of video memory");
    // Null arguments, or an array instead of an object, leave every placeholder untouched.
    EXPECT_EQ(tr_format_json("vram_low", json_null), "{gpu}: {gb}\u00A0GB of video memory");
    ASSERT_TRUE(parse_json("[\"GTX 960\", 2]", args));
    EXPECT_EQ(tr_format_json("vram_low", args), "{gpu}: {gb}\u00A0GB of video memory");

    // Member texts: numbers by their integral or %g form, booleans as words, containers and
    // null as empty; of two members with the same name the first counts.
    ASSERT_TRUE(parse_json("{\"gb\":7.5,\"gpu\":true,\"gpu\":\"second\"}", args));
    // 7.5 has no integral form, so it prints through %g. The duplicate "gpu" resolves to its first
    // value, true.
    EXPECT_EQ(tr_format_json("vram_low", args), "true: 7.5\u00A0GB of video memory");
    ASSERT_TRUE(parse_json("{\"gb\":[1],\"gpu\":null}", args));
    EXPECT_EQ(tr_format_json("vram_low", args), ": \u00A0GB of video memory");
    ASSERT_TRUE(parse_json("{\"gb\":16,\"gpu\":\"{gb}\"}", args));
    // A member whose value is "{gb}" is inserted literally, not expanded again.
    EXPECT_EQ(tr_format_json("vram_low", args), "{gb}: 16\u00A0GB of video memory");

    // A key the table lacks is its own template.
    ASSERT_TRUE(parse_json("{\"n\":3}", args));
    // The key is missing from the table, so "unknown {n}" itself serves as the template and {n}
    // takes 3.
    EXPECT_EQ(tr_format_json("unknown {n}", args), "unknown 3");
    EXPECT_EQ(tr_format("version", {{"v", "0.9"}}), "Version 0.9");

    ui_lang = Language::russian;
    ASSERT_TRUE(parse_json("{\"gpu\":\"GTX 960\",\"gb\":2}", args));
    EXPECT_EQ(tr_format_json("vram_low", args), "GTX 960: 2\u00A0ГБ видеопамяти");
}

TEST_F(I18n, LanguageNamesAndCodes) {
    EXPECT_STREQ(language_display_name(Language::russian), "Русский");
    EXPECT_STREQ(language_display_name(Language::english), "English");
    // A negative out-of-range language value also reads as English.
    EXPECT_STREQ(language_display_name(static_cast<Language>(-3)), "English");
    EXPECT_STREQ(language_code(Language::russian), "ru");
    EXPECT_STREQ(language_code(Language::english), "en");
    EXPECT_STREQ(language_code(static_cast<Language>(2)), "en");
    // The accepted cases all begin with "r" then "u" in any letter case. The rejected ones lack
    // that start: an empty string, a lone "r", a leading space, or "ru" later in the text.
    for (const char* yes : {"ru", "RU", "ru-RU", "Ru_ru", "russian", "rU"}) EXPECT_TRUE(is_russian_code(yes)) << yes;
    for (const char* no : {"", "r", "en-RU", "en", " ru", "uk"}) EXPECT_FALSE(is_russian_code(no)) << no;
    EXPECT_FALSE(is_russian_code(nullptr));
}

TEST_F(I18n, DurationsInEnglish) {
    struct Case {
        double secs;
        const char* text;
    };
    // Seconds are rounded first: 59.5 becomes 60 and so "1 min", and 7199.5 becomes 7200, "2h 0m".
    // NaN gives 0. Infinities and huge values clamp to the int range: 2147483647 s is 596523 h
    // plus 847 s, shown as "596523h 14m".
    const Case durations[] = {
        {0, "0s"},       {59.4, "59s"},          {59.5, "1 min"},       {90, "1m 30s"},   {3599.4, "59m 59s"},
        {3600, "1h 0m"}, {3725, "1h 2m"},        {7199.5, "2h 0m"},     {120, "2 min"},   {-3, "-2s"},
        {NAN, "0s"},     {INFINITY, "596523h 14m"}, {-INFINITY, "-2147483648s"}, {1e300, "596523h 14m"},
    };
    for (const Case& c : durations) EXPECT_EQ(format_duration(c.secs), c.text) << c.secs;

    // Minutes are rounded to the nearest whole minute with halves going up, and never fall below
    // 1. So 89 s gives 1 and 90 s gives 2. Negative and NaN input also give 1, while +inf and
    // 1e300 clamp to INT_MAX minutes.
    const Case minutes[] = {
        {0, "1 min"},  {89, "1 min"}, {90, "2 min"}, {150, "3 min"}, {-600, "1 min"},
        {NAN, "1 min"}, {INFINITY, "2147483647 min"}, {1e300, "2147483647 min"}, {-INFINITY, "1 min"},
    };
    for (const Case& c : minutes) EXPECT_EQ(format_minutes(c.secs), c.text) << c.secs;
}

TEST_F(I18n, DurationsInRussian) {
    ui_lang = Language::russian;
    EXPECT_EQ(format_duration(45), "45 с");
    EXPECT_EQ(format_duration(300), "5 мин");
    // Russian output puts a space between number and unit, and keeps a nonzero seconds part under
    // an hour.
    EXPECT_EQ(format_duration(330), "5 мин 30 с");
    EXPECT_EQ(format_duration(3900), "1 ч 5 мин");
    EXPECT_EQ(format_duration(NAN), "0 с");
    EXPECT_EQ(format_minutes(720), "12 мин");
    EXPECT_EQ(format_minutes(0), "1 мин");
}

}  // namespace

// A line break becomes one mark, with CR LF counting as a single break. A tab gets its own mark.
// Other control bytes, DEL, and the two-byte control character share a third mark, while the
// no-break space is kept.
TEST(OneLine, ControlCharactersBecomeMarks) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"plain text, Кириллица", "plain text, Кириллица"},
        {"a\nb", "a\xC2\xB6" "b"},
        {"a\r\nb", "a\xC2\xB6" "b"},
        {"a\rb\n\n", "a\xC2\xB6" "b\xC2\xB6\xC2\xB6"},
        {"tab\there", "tab\xE2\x86\x92" "here"},
        {std::string("nul\0bell\a del\x7F", 14), "nul\xC2\xB7" "bell\xC2\xB7 del\xC2\xB7"},
        {"c1 \xC2\x85 end, not \xC2\xA0", "c1 \xC2\xB7 end, not \xC2\xA0"},
    };
    for (const Case& c : cases) EXPECT_EQ(one_line(c.in), c.out) << c.in;
}

// Each invalid case is rejected whole: stray or cut sequences, overlong forms, surrogates, values
// past the last code point, and a byte that never occurs in UTF-8.
TEST(IsUtf8, Table) {
    struct Case {
        std::string text;
        bool utf8;
    } cases[] = {
        {"", true},
        {"/home/player/Игры/copy", true},
        {"emoji \xF0\x9F\x8E\xAE", true},
        {"latin-1 \xE9t\xE9", false},
        {"stray \x80", false},
        {"cut \xD0", false},
        {"overlong \xC0\xAF", false},
        {"surrogate \xED\xA0\x80", false},
        {"past the last \xF4\x90\x80\x80", false},
        {"\xFF", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_utf8(c.text), c.utf8) << c.text;
}
