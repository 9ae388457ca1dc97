/*
 * Tests the JSON module from two sides: parse_json, which builds a whole JsonValue tree, and
 * JsonWalk, which reads a document step by step through peek, enter, next, read_scalar, skip and
 * finish. One shared list of documents and verdicts feeds both. walk_into rebuilds each tree
 * through the walk alone, so same_tree can compare it with the parser's tree. The remaining tests
 * cover several other parts of the module. Lookups through json_get and json_at fall back to the
 * shared json_null on a miss. They also cover the text and number conversions, copying and moving
 * a value, and the clamp_to_* integer conversions.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "foundation/json.h"

namespace {

// Wraps inner in depth opening and depth closing brackets, so nested(2, "1") gives "[[1]]".
std::string nested(int depth, const std::string& inner) {
    return std::string(size_t(depth), '[') + inner + std::string(size_t(depth), ']');
}

// One expected verdict: text is the whole document, and ok is whether it must be accepted.
struct Case {
    std::string text;
    bool ok;
};

// Documents with the verdict parse_json must give; the walk below must give the same.
std::vector<Case> documents() {
    // Each limit is tested next to its neighbour. 64 digits pass and 65 fail. 33 empty arrays pass
    // and 34 fail, while 32 arrays around a number pass and 33 fail, so the number counts as one
    // more level. The NUL case is built with an explicit length of 5 so the byte stays in the
    // text.
    return {
        // whole-document rules
        {" {} ", true},
        {"\t[]\r\n", true},
        {"", false},
        {" \t\r\n", false},
        {"{} x", false},
        {"[] []", false},
        {"[1,]", false},
        {"[,1]", false},
        {"{,}", false},
        {"{\"a\":1,}", false},
        {"{\"a\" 1}", false},
        {"{\"a\":}", false},
        {"{a:1}", false},
        {"[1 2]", false},
        {"{\"a\":1 \"b\":2}", false},
        {"[1}", false},
        {"{\"a\":1]", false},
        // literals
        {"[true]", true},
        {"[false, null]", true},
        {"null", true},
        {"[truex]", false},
        {"true x", false},
        {"tru", false},
        {"nul", false},
        // numbers, with strtod's leniency
        {"[01]", true},
        {"[+1]", true},
        {"[.5]", true},
        {"[5.]", true},
        {"[-1.5e-3]", true},
        {"[1e400]", true},
        {"[-]", false},
        {"[abc]", false},
        {"[" + std::string(64, '1') + "]", true},
        {"[" + std::string(65, '1') + "]", false},
        // strings
        {"\"plain\"", true},
        {"\"\\q\"", true},
        {"\"\\u12G4\"", false},
        {"\"\\u12\"", false},
        {"\"\\u12", false},
        {"\"\\", false},
        {"\"abc", false},
        {"\"\\ud83d\\uZZZZ\"", false},
        {std::string("\"a\0b\"", 5), true},
        {"\"\x01\x7f\xff\"", true},
        // nesting limit
        {nested(33, ""), true},
        {nested(34, ""), false},
        {nested(32, "1"), true},
        {nested(33, "1"), false},
        {nested(100000, ""), false},
        {std::string(100000, '{'), false},
        // truncated documents
        {"{\"a\":1,\"b\":[2", false},
        {"{\"a\"", false},
        {"[1,", false},
        {"[", false},
        {"{", false},
        // trees of every kind
        {"{\"s\":\"x\",\"n\":-2.5,\"b\":true,\"z\":null,\"a\":[1,{}],\"o\":{\"k\":\"v\"}}", true},
        {"[{\"a\":1,\"a\":[2,[3]]}, \"\\u00e9\\ud83d\\ude00\\ud83d\", {\"\":{}}, [[]], false, 0.25]", true},
    };
}

TEST(JsonParse, AcceptsAndRejectsDocuments) {
    for (const Case& c : documents()) {
        JsonValue v;
        // The message shows at most 80 characters, which keeps the 100000-bracket documents
        // readable in a failure report.
        EXPECT_EQ(parse_json(c.text, v), c.ok) << "document: " << c.text.substr(0, 80);
    }
}

// The tree of a document rebuilt through the walk alone.
bool walk_into(JsonWalk& w, JsonValue& out) {
    // Scalars are read in one call, and so is the null that peek reports where no value is due.
    // Only arrays and objects are entered.
    JsonKind kind = w.peek();
    if (kind != JSON_ARRAY && kind != JSON_OBJECT) return w.read_scalar(out);
    // Resetting first means out carries nothing over from an earlier use. A container keeps its
    // kind even if the walk fails inside it.
    out = JsonValue();
    out.kind = kind;
    if (!w.enter()) return false;
    std::string name;
    // next fills name only for objects. Keys are pushed only for objects, so arrays keep empty
    // keys, as same_tree requires when comparing with the parser's arrays.
    while (w.next(&name)) {
        if (kind == JSON_OBJECT) out.keys.push_back(name);
        out.items.emplace_back();
        if (!walk_into(w, out.items.back())) return false;
    }
    return true;
}

// Every field is compared, including number and boolean on containers, so both builders must leave
// unused fields at the same defaults.
bool same_tree(const JsonValue& a, const JsonValue& b) {
    if (a.kind != b.kind || a.boolean != b.boolean || a.text != b.text || a.keys != b.keys ||
        a.items.size() != b.items.size())
        return false;
    // NaN never equals itself, so two NaN numbers are let through as the same value. -0 and 0
    // compare equal here.
    if (!(a.number == b.number || (std::isnan(a.number) && std::isnan(b.number)))) return false;
    for (size_t i = 0; i < a.items.size(); ++i)
        if (!same_tree(a.items[i], b.items[i])) return false;
    return true;
}

TEST(JsonWalk, AgreesWithTheParser) {
    for (const Case& c : documents()) {
        JsonWalk w(c.text);
        JsonValue walked;
        // The walk's own result is ignored: finish alone must give the verdict, whether the walk
        // stopped early or read everything.
        walk_into(w, walked);
        EXPECT_EQ(w.finish(), c.ok) << "document: " << c.text.substr(0, 80);
        JsonValue parsed;
        // Trees are compared only where the document is meant to parse and the parser agreed.
        if (c.ok && parse_json(c.text, parsed)) {
            EXPECT_TRUE(same_tree(walked, parsed)) << c.text.substr(0, 80);
        }
        // Skipped whole, or left to finish, the verdict is the same.
        JsonWalk skipped(c.text);
        // Because of &&, finish runs only if skip succeeded. Either path must end in the same
        // verdict.
        EXPECT_EQ(skipped.skip() && skipped.finish(), c.ok) << c.text.substr(0, 80);
        // A walk finished without any reads must still check the whole text.
        EXPECT_EQ(JsonWalk(c.text).finish(), c.ok) << c.text.substr(0, 80);
    }
}

// What a reader of a part of the document relies on: values it does not consume are skipped,
// containers read as scalars are null, and what it leaves unread still counts at the end.
TEST(JsonWalk, PartsLeftUnreadStillCount) {
    // The steps below read the first object only in part. They ask for a scalar where an array
    // sits, never read "b", and stop at 7 without touching [8].
    const std::string text = "[{\"a\":[1,2],\"b\":\"x\"}, 7, [8]]";
    JsonWalk w(text);
    ASSERT_EQ(w.peek(), JSON_ARRAY);
    ASSERT_TRUE(w.enter());
    ASSERT_TRUE(w.next(nullptr));
    ASSERT_TRUE(w.enter());
    std::string name;
    ASSERT_TRUE(w.next(&name));
    EXPECT_EQ(name, "a");
    JsonValue v;
    // Set to a string first, so the null that follows can only come from read_scalar.
    v.kind = JSON_STRING;
    // read_scalar on the array [1,2] succeeds, consumes the whole array and yields null.
    EXPECT_TRUE(w.read_scalar(v));
    EXPECT_EQ(v.kind, JSON_NULL);
    ASSERT_TRUE(w.next(&name));  // "b" announced, not read: the next call skips it
    EXPECT_EQ(name, "b");
    EXPECT_FALSE(w.next(&name));  // the object's end
    // Arrays have no member names, so nullptr is passed for the name.
    ASSERT_TRUE(w.next(nullptr));
    EXPECT_EQ(w.peek(), JSON_NUMBER);
    // finish itself must skip 7, [8] and the outer ']' before it judges the text.
    EXPECT_TRUE(w.finish());  // 7 and [8] read to the end

    // Each text starts with a valid first element, so enter, next and skip succeed. The fault lies
    // only in what finish has to read: a bad element, a second top-level value, or a missing ']'.
    for (const std::string bad : {"[{\"a\":1}, x]", "[{\"a\":1}] 2", "[{\"a\":1}"}) {
        JsonWalk b(bad);
        ASSERT_TRUE(b.enter() && b.next(nullptr) && b.skip()) << bad;
        EXPECT_FALSE(b.finish()) << bad;
    }
    // A value is due only where the text has one: no second top-level value, none past an end.
    JsonWalk once("1");
    EXPECT_TRUE(once.skip());
    EXPECT_EQ(once.peek(), JSON_NULL);
    EXPECT_FALSE(once.skip());
    // The failed skip past the end spoils finish, even though "1" on its own is a valid document.
    EXPECT_FALSE(once.finish());
}

TEST(JsonParse, BuildsTheTree) {
    JsonValue v;
    // One member of each kind. keys and items are parallel vectors in document order.
    ASSERT_TRUE(parse_json("{\"s\":\"x\",\"n\":-2.5,\"b\":true,\"z\":null,\"a\":[1,{}],\"o\":{\"k\":\"v\"}}", v));
    ASSERT_EQ(v.kind, JSON_OBJECT);
    ASSERT_EQ(v.keys.size(), 6u);
    ASSERT_EQ(v.items.size(), 6u);
    EXPECT_EQ(v.keys[0], "s");
    EXPECT_EQ(json_get(v, "s").text, "x");
    EXPECT_EQ(json_get(v, "n").number, -2.5);
    EXPECT_EQ(json_get(v, "b").kind, JSON_BOOL);
    EXPECT_TRUE(json_get(v, "b").boolean);
    EXPECT_EQ(json_get(v, "z").kind, JSON_NULL);
    // json_get returns a reference into the tree, so a null member that is present is told apart
    // from a miss by its address.
    EXPECT_EQ(&json_get(v, "z"), &v.items[3]);  // a real null member, not the shared one
    EXPECT_EQ(json_at(json_get(v, "a"), 0).number, 1.0);
    EXPECT_EQ(json_at(json_get(v, "a"), 1).kind, JSON_OBJECT);
    EXPECT_EQ(json_get(json_get(v, "o"), "k").text, "v");

    JsonValue nums;
    // Each value comes out as strtod reads it: 01 and +1 give 1, .5 gives 0.5, 1e400 overflows to
    // infinity, and -0 keeps its sign.
    ASSERT_TRUE(parse_json("[01, +1, .5, 1e400, -0]", nums));
    EXPECT_EQ(nums.items[0].number, 1.0);
    EXPECT_EQ(nums.items[1].number, 1.0);
    EXPECT_EQ(nums.items[2].number, 0.5);
    EXPECT_TRUE(std::isinf(nums.items[3].number));
    EXPECT_TRUE(std::signbit(nums.items[4].number));

    JsonValue deep;
    // 32 levels is the deepest a number may sit. The loop below steps down through each level with
    // json_at(..., 0).
    ASSERT_TRUE(parse_json(nested(32, "7"), deep));
    const JsonValue* p = &deep;
    for (int i = 0; i < 32; ++i) p = &json_at(*p, 0);
    EXPECT_EQ(p->number, 7.0);
}

TEST(JsonParse, DecodesEscapes) {
    struct Esc {
        std::string json;
        std::string bytes;
    };
    const Esc cases[] = {
        {"\"\\u00e9\"", "\xC3\xA9"},
        {"\"\\ud83d\\ude00\"", "\xF0\x9F\x98\x80"},
        {"\"\\uD83D\\uDE00\"", "\xF0\x9F\x98\x80"},
        {"\"\\ud83d\"", "\xED\xA0\xBD"},
        {"\"\\ude00\"", "\xED\xB8\x80"},
        {"\"\\ud83dx\"", "\xED\xA0\xBDx"},
        // a high half followed by an escape that is no low half: both stand alone
        {"\"\\ud83d\\u0041\"", "\xED\xA0\xBD" "A"},
        {"\"\\ud83d\\ue000\"", "\xED\xA0\xBD" "\xEE\x80\x80"},
        {"\"\\ud83d\\ud83d\\ude00\"", "\xED\xA0\xBD\xF0\x9F\x98\x80"},
        {"\"\\u0000\"", std::string(1, '\0')},
        {"\"\\u07ff\\u0800\\uffff\"", "\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
        {"\"\\q\"", "q"},
        {"\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", "\"\\/\b\f\n\r\t"},
        {"\"raw\ttab\"", "raw\ttab"},
    };
    for (const Esc& c : cases) {
        JsonValue v;
        ASSERT_TRUE(parse_json(c.json, v)) << c.json;
        EXPECT_EQ(v.kind, JSON_STRING);
        EXPECT_EQ(v.text, c.bytes) << c.json;
    }
}

TEST(JsonParse, FailureKeepsPartialTree) {
    JsonValue v;
    // The parse fails at the end of the text, yet v keeps the object, both members and the array
    // element read before the text ran out.
    EXPECT_FALSE(parse_json("{\"a\": 1, \"b\": [2", v));
    ASSERT_EQ(v.kind, JSON_OBJECT);
    ASSERT_EQ(v.keys.size(), 2u);
    ASSERT_EQ(v.items.size(), 2u);
    EXPECT_EQ(json_get(v, "a").number, 1.0);
    const JsonValue& b = json_get(v, "b");
    ASSERT_EQ(b.kind, JSON_ARRAY);
    ASSERT_EQ(b.items.size(), 1u);
    EXPECT_EQ(b.items[0].number, 2.0);

    // A member counts once its ':' was read; a string keeps what was decoded so far.
    EXPECT_FALSE(parse_json("{\"a\":1,\"b\"", v));
    EXPECT_EQ(v.keys.size(), 1u);
    EXPECT_FALSE(parse_json("{\"a\":1,\"b\":", v));
    ASSERT_EQ(v.keys.size(), 2u);
    EXPECT_EQ(json_get(v, "b").kind, JSON_NULL);
    // The unterminated string keeps its decoded prefix, including the escape.
    EXPECT_FALSE(parse_json("{\"t\":\"abc\\u00e9de", v));
    EXPECT_EQ(json_get(v, "t").text, "abc\xC3\xA9" "de");

    // Every parse starts from null, whatever the output held.
    EXPECT_FALSE(parse_json("", v));
    EXPECT_EQ(v.kind, JSON_NULL);
    EXPECT_TRUE(v.keys.empty());
    EXPECT_TRUE(v.items.empty());
}

TEST(JsonLookup, MembersAndIndexes) {
    JsonValue v;
    // All duplicate keys are stored, and json_get returns the first. The empty key is an ordinary
    // key.
    ASSERT_TRUE(parse_json("{\"a\":1,\"a\":2,\"\":3}", v));
    EXPECT_EQ(json_get(v, "a").number, 1.0);
    EXPECT_EQ(v.keys.size(), 3u);
    EXPECT_EQ(json_get(v, "").number, 3.0);
    EXPECT_EQ(&json_get(v, "A"), &json_null);
    // A null name and lookups on json_null itself both give json_null, so a chain of json_get
    // calls needs no check between steps.
    EXPECT_EQ(&json_get(v, nullptr), &json_null);
    EXPECT_EQ(&json_at(v, 0), &json_null);  // members are not reachable by index
    EXPECT_EQ(&json_get(json_null, "x"), &json_null);
    EXPECT_EQ(&json_get(json_get(json_get(v, "x"), "y"), "z"), &json_null);

    JsonValue arr;
    ASSERT_TRUE(parse_json("[10,20]", arr));
    EXPECT_EQ(json_at(arr, 1).number, 20.0);
    EXPECT_EQ(&json_at(arr, 2), &json_null);
    // UINT64_MAX gives json_null like any other index past the end.
    EXPECT_EQ(&json_at(arr, UINT64_MAX), &json_null);
    EXPECT_EQ(&json_get(arr, "a"), &json_null);

    // The member's number 1 comes back as the text "1", as json_to_text prints it. A missing
    // member gives the empty text, and json_member_number gives the supplied default.
    EXPECT_EQ(json_member_text(v, "a"), "1");
    EXPECT_EQ(json_member_text(v, "missing"), "");
    EXPECT_EQ(json_member_number(v, "missing", 4.5), 4.5);
}

// Builds a number value directly, so tests can use values no document spells, such as NaN.
JsonValue num(double d) {
    JsonValue v;
    v.kind = JSON_NUMBER;
    v.number = d;
    return v;
}

JsonValue str(const std::string& s) {
    JsonValue v;
    v.kind = JSON_STRING;
    v.text = s;
    return v;
}

TEST(JsonLookup, ToText) {
    const double inf = std::numeric_limits<double>::infinity();
    struct T {
        double d;
        const char* text;
    };
    // Whole numbers print as integers, including -2^63, and -0 prints as "0". Other values use six
    // significant digits in %g form, so 1/3 gives "0.333333", 2^63 gives "9.22337e+18" and 1e-7
    // gives "1e-07".
    const T cases[] = {
        {3.0, "3"},
        {-2.0, "-2"},
        {-0.0, "0"},
        {3.5, "3.5"},
        {1.0 / 3.0, "0.333333"},
        {7.5, "7.5"},
        {1e15, "1000000000000000"},
        {-9223372036854775808.0, "-9223372036854775808"},
        {9223372036854775808.0, "9.22337e+18"},
        {-1e300, "-1e+300"},
        {1e-7, "1e-07"},
        {inf, "inf"},
        {-inf, "-inf"},
        {std::nan(""), "nan"},
    };
    for (const T& c : cases) EXPECT_EQ(json_to_text(num(c.d), "d"), c.text) << c.d;

    JsonValue t;
    t.kind = JSON_BOOL;
    t.boolean = true;
    EXPECT_EQ(json_to_text(t, "d"), "true");
    t.boolean = false;
    EXPECT_EQ(json_to_text(t, "d"), "false");
    EXPECT_EQ(json_to_text(str("s"), "d"), "s");
    // Null, arrays and objects all give the default.
    EXPECT_EQ(json_to_text(json_null, "d"), "d");
    JsonValue a;
    ASSERT_TRUE(parse_json("[1]", a));
    EXPECT_EQ(json_to_text(a, "d"), "d");
    ASSERT_TRUE(parse_json("{\"a\":1}", a));
    EXPECT_EQ(json_to_text(a, "d"), "d");
}

TEST(JsonLookup, NumbersIgnoreTheProcessLocale) {
    // A locale with a decimal comma must change neither reading nor printing.
    // scripts/test.sh generates de_DE.UTF-8 where the system has none of these.
    const char* names[] = {"de_DE.UTF-8", "ru_RU.UTF-8", "fr_FR.UTF-8"};
    const char* got = nullptr;
    for (const char* n : names)
        if ((got = std::setlocale(LC_NUMERIC, n))) break;
    ASSERT_NE(got, nullptr) << "no locale with a decimal comma: run the tests through scripts/test.sh";
    // Confirms that the chosen locale really uses a comma; otherwise the checks below would prove
    // nothing.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    JsonValue v;
    EXPECT_TRUE(parse_json("[3.25]", v));
    EXPECT_EQ(json_at(v, 0).number, 3.25);
    EXPECT_EQ(json_to_text(num(0.5), ""), "0.5");
    EXPECT_EQ(json_as_number(str("1.5"), 0), 1.5);
    std::setlocale(LC_NUMERIC, "C");
}

TEST(JsonLookup, AsNumberAndTruthy) {
    JsonValue t;
    t.kind = JSON_BOOL;
    t.boolean = true;
    // A string is read for a leading number. "12abc" gives 12, " 2.5" skips the space, and "abc"
    // gives 0 rather than the default. Bool and null get the default.
    EXPECT_EQ(json_as_number(str("12abc"), 5), 12.0);
    EXPECT_EQ(json_as_number(str("abc"), 5), 0.0);
    EXPECT_EQ(json_as_number(str(" 2.5"), 5), 2.5);
    EXPECT_EQ(json_as_number(t, 5), 5.0);
    EXPECT_EQ(json_as_number(json_null, 5), 5.0);
    EXPECT_EQ(json_as_number(num(-3), 5), -3.0);

    // A string counts as true when it is non-empty, whatever it says. A number counts as true when
    // it is not zero, so NaN is true. Empty arrays and objects are false.
    EXPECT_TRUE(json_truthy(t));
    EXPECT_TRUE(json_truthy(str("0")));
    EXPECT_TRUE(json_truthy(str("false")));
    EXPECT_FALSE(json_truthy(str("")));
    EXPECT_FALSE(json_truthy(num(0)));
    EXPECT_FALSE(json_truthy(num(-0.0)));
    EXPECT_TRUE(json_truthy(num(std::nan(""))));
    EXPECT_TRUE(json_truthy(num(0.1)));
    JsonValue v;
    ASSERT_TRUE(parse_json("{\"e\":[],\"o\":{},\"f\":false}", v));
    EXPECT_FALSE(json_truthy(json_get(v, "e")));
    EXPECT_FALSE(json_truthy(json_get(v, "o")));
    EXPECT_FALSE(json_truthy(json_get(v, "f")));
    EXPECT_FALSE(json_truthy(json_get(v, "missing")));
}

TEST(JsonValueOps, MoveAndCopyFromInsideTheTarget) {
    JsonValue v;
    ASSERT_TRUE(parse_json("[{\"k\":[\"deep\",2]},3]", v));
    // v is assigned from its own first item, so that item's content must be taken before v's old
    // items are released. The checks after show the subtree arrived intact.
    v = std::move(v.items[0]);
    ASSERT_EQ(v.kind, JSON_OBJECT);
    EXPECT_EQ(json_at(json_get(v, "k"), 0).text, "deep");
    v = std::move(v.items[0]);
    ASSERT_EQ(v.kind, JSON_ARRAY);
    ASSERT_EQ(v.items.size(), 2u);

    JsonValue c;
    ASSERT_TRUE(parse_json("{\"a\":{\"b\":[1,2,3]},\"z\":0}", c));
    // A copy from inside the target has the same hazard as the move above.
    c = c.items[0];
    ASSERT_EQ(c.kind, JSON_OBJECT);
    EXPECT_EQ(json_at(json_get(c, "b"), 2).number, 3.0);

    // The moved-from source keeps its kind and scalars, loses its parts; a copy is deep.
    JsonValue src = str("text");
    JsonValue dst;
    dst = std::move(src);
    EXPECT_EQ(dst.text, "text");
    EXPECT_EQ(src.kind, JSON_STRING);
    EXPECT_TRUE(src.text.empty());
    JsonValue copy = c;
    // Changing a nested number in the copy leaves c unchanged, so the copy shares no items with
    // it.
    copy.items[0].items[0].number = 9;
    EXPECT_EQ(json_at(json_get(c, "b"), 0).number, 1.0);
    JsonValue& self = dst;
    // Self move-assignment leaves the value as it was.
    dst = std::move(self);
    EXPECT_EQ(dst.text, "text");
}

// Every double maps to a defined integer. NaN gives 0, infinities and out-of-range values give the
// type's limits, and the rest are truncated toward zero: -2.9 gives -2 and -0.5 gives 0.
TEST(JsonClamp, DefinedForEveryDouble) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::nan("");
    EXPECT_EQ(clamp_to_i64(nan), 0);
    EXPECT_EQ(clamp_to_i64(inf), INT64_MAX);
    EXPECT_EQ(clamp_to_i64(-inf), INT64_MIN);
    EXPECT_EQ(clamp_to_i64(1e300), INT64_MAX);
    EXPECT_EQ(clamp_to_i64(-9223372036854775808.0), INT64_MIN);
    EXPECT_EQ(clamp_to_i64(-2.9), -2);
    EXPECT_EQ(clamp_to_i64(12345678901.7), 12345678901);
    EXPECT_EQ(clamp_to_u64(nan), 0u);
    EXPECT_EQ(clamp_to_u64(-5), 0u);
    EXPECT_EQ(clamp_to_u64(inf), UINT64_MAX);
    // This double is 2^64, one past UINT64_MAX, so it saturates.
    EXPECT_EQ(clamp_to_u64(1.8446744073709552e19), UINT64_MAX);
    EXPECT_EQ(clamp_to_u64(4294967296.5), 4294967296u);
    EXPECT_EQ(clamp_to_i32(nan), 0);
    EXPECT_EQ(clamp_to_i32(3e9), INT32_MAX);
    EXPECT_EQ(clamp_to_i32(-3e9), INT32_MIN);
    EXPECT_EQ(clamp_to_i32(-inf), INT32_MIN);
    EXPECT_EQ(clamp_to_i32(59.9), 59);
    EXPECT_EQ(clamp_to_i32(-0.5), 0);
}

}  // namespace
