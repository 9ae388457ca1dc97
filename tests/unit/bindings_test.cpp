/*
 * Tests the action bindings: the table of actions and their defaults, reading and storing each
 * action's keyboard and pad lists in the config file, reassignment that hands an action's old
 * inputs to the actions it takes from, and capture of the next input for one action. The Bindings
 * fixture points the program's install folder at a temporary folder, resets the settings cache and
 * the SteamDeck variable, and calls renew_program, so each test starts from the defaults. Events
 * are built by hand and passed straight to capture_binding_input. A capture test calls
 * start_capture, feeds one event, then checks capturing, capture_release_wait and the stored
 * setting.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/bindings.h"
#include "foundation/game_settings.h"
#include "foundation/i18n.h"
#include "foundation/paths.h"
#include "temp_folder.h"
#include "app/program.h"

namespace {

using List = std::vector<std::string>;

// Looks up an action's table index. An unknown id fails the test but its negative index is still
// returned, so the caller goes on with it.
int row_of(const char* id) {
    int r = action_row_index(id);
    EXPECT_GE(r, 0) << id;
    return r;
}

struct Bindings : ::testing::Test {
    TempFolder dir;
    std::string cfg;
    void SetUp() override {
        program().context.install_dir = dir.path;
        cfg = dir / "varnhollow.cfg";
        // A fresh cache keeps settings loaded by an earlier test from being read here.
        game_settings_cache = GameSettingsCache();
        // The default pad layout depends on this variable (see DefaultsFollowLayoutAndSteamDeck),
        // so each test starts with it unset.
        unsetenv("SteamDeck");
        renew_program().binding_capture;
        ui_lang = Language::english;
    }
    void TearDown() override {
        unsetenv("SteamDeck");
        game_settings_cache = GameSettingsCache();
        renew_program().binding_capture;
    }
    void file(const std::string& text) {
        write_text(cfg, text);
        // Zeroing the load time makes the next read load the file again instead of using the
        // cached settings.
        game_settings_cache.game_settings_loaded_at = 0;
    }
    std::string file_text() { return read_text(cfg); }
    // The first argument picks the device: false reads the keyboard list, true the pad list.
    List keys(const char* id) { return get_action_inputs(false, row_of(id)); }
    List pad(const char* id) { return get_action_inputs(true, row_of(id)); }
};

// The keycode is the one SDL maps from the scancode. A repeat flag lets the capture tests check
// that held-down repeats are ignored.
SDL_Event key_down(SDL_Scancode sc, bool repeat = false) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
    return e;
}
// Built from key_down so scancode and keycode match; only the type and state change.
SDL_Event key_up(SDL_Scancode sc) {
    SDL_Event e = key_down(sc);
    e.type = SDL_KEYUP;
    e.key.state = SDL_RELEASED;
    return e;
}
SDL_Event text_input(const char* t) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    // SDL_strlcpy cuts the text to the event's fixed buffer and always terminates it.
    SDL_strlcpy(e.text.text, t, sizeof e.text.text);
    return e;
}
SDL_Event mouse_down(int button) {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = static_cast<Uint8>(button);
    e.button.state = SDL_PRESSED;
    return e;
}
SDL_Event pad_axis(int axis, int value) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.axis = static_cast<Uint8>(axis);
    e.caxis.value = static_cast<Sint16>(value);
    return e;
}
SDL_Event pad_button(int button) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERBUTTONDOWN;
    e.cbutton.button = static_cast<Uint8>(button);
    e.cbutton.state = SDL_PRESSED;
    return e;
}

// The first BUTTON_ACTION_COUNT rows have pad defaults in both layouts, and the later rows (from
// move_up, row 16) have none. Every row has a non-empty key default, and each label key is "act_"
// plus the id.
TEST(BindingsTable, RowsAndDefaults) {
    ASSERT_EQ(ACTION_COUNT, 24);
    for (int i = 0; i < ACTION_COUNT; ++i) {
        const ActionRow& r = action_rows[i];
        EXPECT_EQ(std::string(r.label_key), std::string("act_") + r.id);
        EXPECT_TRUE(tr_has_key(r.label_key)) << r.label_key;
        EXPECT_EQ(i < BUTTON_ACTION_COUNT, r.pad_nintendo != nullptr) << r.id;
        EXPECT_EQ(i < BUTTON_ACTION_COUNT, r.pad_xbox != nullptr) << r.id;
        ASSERT_TRUE(r.keys && *r.keys) << r.id;
    }
    EXPECT_STREQ(action_rows[0].id, "a");
    EXPECT_STREQ(action_rows[15].id, "right");
    EXPECT_STREQ(action_rows[16].id, "move_up");
    EXPECT_STREQ(action_rows[23].id, "cam_right");
    // Every default pad and key input is unique within its device, as the reassignment keeps it.
    for (int col = 0; col < 3; ++col) {
        List seen;
        for (int i = 0; i < ACTION_COUNT; ++i) {
            // Column 0 is the Nintendo pad default, 1 the Xbox pad default and 2 the keys; null
            // pad columns of movement rows are skipped.
            const char* v = col == 0 ? action_rows[i].pad_nintendo : col == 1 ? action_rows[i].pad_xbox : action_rows[i].keys;
            if (!v) continue;
            for (const std::string& s : split_comma_list(v)) {
                // Compared without case, so "T" and "t" would count as the same input.
                for (const std::string& o : seen) EXPECT_NE(SDL_strcasecmp(o.c_str(), s.c_str()), 0) << s;
                seen.push_back(s);
            }
        }
    }
}

TEST(BindingsTable, SplitCommaList) {
    struct Case {
        const char* in;
        List out;
    } cases[] = {
        {"", {}},
        {"E", {"E"}},
        {" E ,, T", {"E", "T"}},
        {"Mouse Left,T", {"Mouse Left", "T"}},
        {",,,", {}},
        {"  Left Shift  ,", {"Left Shift"}},
        {"a,\tb", {"a", "\tb"}},  // only the space character is trimmed
    };
    // Empty parts are dropped and spaces around each part are trimmed; an all-comma or empty input
    // gives an empty list.
    for (const Case& c : cases) EXPECT_EQ(split_comma_list(c.in), c.out) << "'" << c.in << "'";
}

// Layout 1 (Xbox) only comes from a line that is exactly "xbox", or from no line while SteamDeck
// is exactly "1". Any pad_layout line, even "nintendo" or an unknown value, wins over the
// variable.
TEST_F(Bindings, DefaultsFollowLayoutAndSteamDeck) {
    struct Case {
        const char* layout_line;  // null: no line
        const char* deck;         // null: unset
        int layout;
    } cases[] = {
        {nullptr, nullptr, 0}, {nullptr, "1", 1},      {nullptr, "0", 0},     {nullptr, "yes", 0},
        {"xbox", nullptr, 1},  {"Xbox", nullptr, 0},   {"nintendo", "1", 0},  {"anything", "1", 0},
        {"xbox", "1", 1},
    };
    for (const Case& c : cases) {
        file(c.layout_line ? std::string("pad_layout=") + c.layout_line + "\n" : "");
        if (c.deck)
            setenv("SteamDeck", c.deck, 1);
        else
            unsetenv("SteamDeck");
        SCOPED_TRACE(std::string(c.layout_line ? c.layout_line : "-") + " / " + (c.deck ? c.deck : "-"));
        EXPECT_EQ(get_pad_layout(), c.layout);
        // The layouts name face buttons by position, so action a defaults to pad "b" in the
        // Nintendo layout and "a" in the Xbox one.
        EXPECT_EQ(pad("a"), List{c.layout ? "a" : "b"});
        EXPECT_EQ(pad("y"), List{c.layout ? "y" : "x"});
        EXPECT_EQ(pad("zl"), List{"lefttrigger"});
        // Movement rows have no pad default, so their pad list is empty.
        EXPECT_EQ(pad("move_up"), List{});
        EXPECT_EQ(keys("y"), (List{"Mouse Left", "T"}));
        EXPECT_EQ(keys("cam_left"), List{"Left"});
    }
}

TEST_F(Bindings, ReadingStoredLists) {
    // Only the lowercase "none" means an empty list; "NONE" and unknown key names are kept as
    // written. An empty value falls back to the default.
    file("key_a= E ,, T\nkey_b=none\nkey_x=NONE\nkey_l=Bogus Key,q\npad_a=\npad_b=paddle1,misc1\n");
    EXPECT_EQ(keys("a"), (List{"E", "T"}));
    EXPECT_EQ(keys("b"), List{});
    EXPECT_EQ(keys("x"), List{"NONE"});
    EXPECT_EQ(keys("l"), (List{"Bogus Key", "q"}));  // kept as the file holds it
    EXPECT_EQ(pad("a"), List{"b"});                  // empty value: the default
    EXPECT_EQ(pad("b"), (List{"paddle1", "misc1"}));
}

// Storing writes nothing for a list equal to the default, compared without case but in order. An
// empty list is written as "none".
TEST_F(Bindings, StoringWritesEmptyForTheDefault) {
    file("keep=1\n");
    // "e" matches the default E without case, so no key_a line appears.
    store_action_inputs(false, row_of("a"), {"e"});
    // Same inputs as the default but in another order, so the list is written.
    store_action_inputs(false, row_of("y"), {"T", "Mouse Left"});
    store_action_inputs(false, row_of("x"), {});
    store_action_inputs(true, row_of("r"), {"rightshoulder"});
    EXPECT_EQ(file_text(), "keep=1\nkey_y=T,Mouse Left\nkey_x=none\n");
    // Now equal to the default in order, ignoring case, so the key_y line is removed.
    store_action_inputs(false, row_of("y"), {"mouse left", "t"});
    EXPECT_EQ(file_text(), "keep=1\nkey_x=none\n");

    // A pad list stored equal to one layout's default follows the layout later on.
    store_action_inputs(true, row_of("a"), {"b"});
    EXPECT_EQ(file_text(), "keep=1\nkey_x=none\n");
    set_game_setting(program().context, "pad_layout", "xbox");
    EXPECT_EQ(pad("a"), List{"a"});
    // Under Xbox the default is "a", so "b" now differs and is written.
    store_action_inputs(true, row_of("a"), {"b"});
    EXPECT_EQ(get_game_setting(program().context, "pad_a"), "b");
}

TEST_F(Bindings, ReassignmentSwapsAndTakes) {
    // Q bound to x (which held Space): l, which held Q, receives Space.
    set_action_inputs(false, row_of("x"), {"Q"});
    // x's default is Space and l's is Q; taking Q hands Space to l and both lists are written.
    EXPECT_EQ(keys("x"), List{"Q"});
    EXPECT_EQ(keys("l"), List{"Space"});
    EXPECT_EQ(get_game_setting(program().context, "key_x"), "Q");
    EXPECT_EQ(get_game_setting(program().context, "key_l"), "Space");

    // x holds nothing: l just loses Q.
    file("key_x=none\n");
    // x's old list is empty, so l gets nothing back and is stored as "none".
    set_action_inputs(false, row_of("x"), {"Q"});
    EXPECT_EQ(keys("l"), List{});
    EXPECT_EQ(get_game_setting(program().context, "key_l"), "none");

    // Mouse Left for x while y holds [Mouse Left, T] and x [Space]: y becomes [Space, T].
    file("");
    // The freed input takes the taken input's place in y's list, so y's order is kept.
    set_action_inputs(false, row_of("x"), {"Mouse Left"});
    EXPECT_EQ(keys("x"), List{"Mouse Left"});
    EXPECT_EQ(keys("y"), (List{"Space", "T"}));

    // A key two other actions hold: the first in table order gets the old input, the second
    // only loses the key.
    file("key_b=G\nkey_r=G\n");
    // The holders are served in table order, one freed input each: b gets F, r gets X.
    set_action_inputs(false, row_of("zr"), {"g"});  // zr held F,X; case ignored when taking
    EXPECT_EQ(keys("b"), List{"F"});
    EXPECT_EQ(keys("r"), List{"X"});  // two freed inputs: the second goes to the next holder
    EXPECT_EQ(keys("zr"), List{"g"});
    file("key_b=G\nkey_r=G\n");
    // With a single freed input, the second holder only loses the key and ends up empty.
    set_action_inputs(false, row_of("a"), {"G"});  // a had only E to give
    EXPECT_EQ(keys("b"), List{"E"});
    EXPECT_EQ(keys("r"), List{});

    // A movement key captured for a button action is taken from the movement action.
    file("");
    // Movement rows take part in key reassignment: move_up gives up W and receives a's E.
    set_action_inputs(false, row_of("a"), {"W"});
    EXPECT_EQ(keys("move_up"), List{"E"});
}

TEST_F(Bindings, ReassignmentPassesOverInputsTheRowHolds) {
    // b holds [H, E]: taking H for a (old [E]) must not give b a second E.
    file("key_b=H,E\n");
    // E is already in b's list, so b only loses H instead of holding E twice.
    set_action_inputs(false, row_of("a"), {"H"});
    EXPECT_EQ(keys("b"), List{"E"});
    EXPECT_EQ(keys("a"), List{"H"});
}

TEST_F(Bindings, PadReassignmentStaysWithButtonRows) {
    file("pad_layout=xbox\n");
    // Under Xbox the defaults are x→"x" and a→"a"; taking "a" for x gives a the "x".
    set_action_inputs(true, row_of("x"), {"a"});
    EXPECT_EQ(pad("x"), List{"a"});
    EXPECT_EQ(pad("a"), List{"x"});
    // Keyboard lists are untouched by a pad change.
    EXPECT_EQ(get_game_setting(program().context, "key_a"), "");
    EXPECT_EQ(get_game_setting(program().context, "key_x"), "");
}

TEST_F(Bindings, ResetGivesDefaultsBackAndTakesThem) {
    file("key_a=none\nkey_b=E\n");
    int a = row_of("a");
    // Restoring a's default [E] clears key_a. E is taken from b, and since a held nothing, b is
    // left empty.
    set_action_inputs(false, a, split_comma_list(action_default_text(false, a)));
    EXPECT_EQ(get_game_setting(program().context, "key_a"), "");
    EXPECT_EQ(keys("b"), List{});  // a had nothing to give
}

// --- capture ---

struct Capture : Bindings {
    // The assertion stops a test whose capture did not start. An unknown action id still starts
    // one (see ActionsThatCannotTakeTheInput).
    void begin(bool on_pad, const char* id) {
        start_capture(on_pad, id);
        ASSERT_TRUE(program().binding_capture.capturing);
    }
};

TEST_F(Capture, NotCapturingTouchesNothing) {
    for (const SDL_Event& e : {key_down(SDL_SCANCODE_E), mouse_down(1), pad_button(0), pad_axis(5, 32767),
                               key_up(SDL_SCANCODE_E), text_input("e")}) {
        // Without a started capture no event is consumed.
        EXPECT_FALSE(capture_binding_input(e));
    }
    EXPECT_FALSE(program().binding_capture.capture_release_wait);
    // The config file was never written.
    EXPECT_FALSE(std::ifstream(cfg).good());
}

// During a keyboard capture Escape cancels; F9–F11 are swallowed while the capture goes on; F12
// binds. Repeats, keys without a name, key-ups, text input and pad events are swallowed. Mouse
// buttons 1 to 5 bind, button 6 ends the capture without being consumed, and mouse motion passes
// through. Every bind or cancel sets capture_release_wait.
TEST_F(Capture, KeyboardCaptureEvents) {
    struct Case {
        const char* what;
        SDL_Event ev;
        bool consumed;
        bool still_capturing;
        bool release_wait;
        const char* key_x;  // the stored key_x afterwards
    } cases[] = {
        {"escape", key_down(SDL_SCANCODE_ESCAPE), true, false, true, ""},
        {"f9", key_down(SDL_SCANCODE_F9), true, true, false, ""},
        {"f10", key_down(SDL_SCANCODE_F10), true, true, false, ""},
        {"f11", key_down(SDL_SCANCODE_F11), true, true, false, ""},
        {"repeat", key_down(SDL_SCANCODE_G, true), true, true, false, ""},
        {"no name", key_down(SDL_SCANCODE_UNKNOWN), true, true, false, ""},
        {"key up", key_up(SDL_SCANCODE_G), true, true, false, ""},
        {"text", text_input("g"), true, true, false, ""},
        {"key", key_down(SDL_SCANCODE_G), true, false, true, "G"},
        {"f12", key_down(SDL_SCANCODE_F12), true, false, true, "F12"},
        {"left shift", key_down(SDL_SCANCODE_LSHIFT), true, false, true, "Left Shift"},
        {"mouse left", mouse_down(1), true, false, true, "Mouse Left"},
        {"mouse middle", mouse_down(2), true, false, true, "Mouse Middle"},
        {"mouse 5", mouse_down(5), true, false, true, "Mouse 5"},
        {"mouse 6", mouse_down(6), false, false, false, ""},
        {"pad button", pad_button(SDL_CONTROLLER_BUTTON_A), true, true, false, ""},
        {"trigger", pad_axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767), true, true, false, ""},
        {"motion", SDL_Event{SDL_MOUSEMOTION}, false, true, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        file("");
        // Cleared so a wait set by the previous case cannot show up in this one.
        program().binding_capture.capture_release_wait = false;
        begin(false, "x");
        EXPECT_EQ(capture_binding_input(c.ev), c.consumed);
        EXPECT_EQ(program().binding_capture.capturing, c.still_capturing);
        EXPECT_EQ(program().binding_capture.capture_release_wait, c.release_wait);
        EXPECT_EQ(get_game_setting(program().context, "key_x"), c.key_x);
        EXPECT_EQ(get_game_setting(program().context, "pad_x"), "");
        // Cleared by hand so that a case which left the capture running does not carry over.
        program().binding_capture.capturing = false;
    }
}

// In a pad capture Escape still cancels and keys are swallowed. Mouse clicks end the capture
// unconsumed. A trigger binds only above 20000, stick axes are ignored, and a button index without
// a name (60) is swallowed.
TEST_F(Capture, PadCaptureEvents) {
    struct Case {
        const char* what;
        SDL_Event ev;
        bool consumed;
        bool still_capturing;
        bool release_wait;
        const char* pad_x;
    } cases[] = {
        {"escape", key_down(SDL_SCANCODE_ESCAPE), true, false, true, ""},
        {"key", key_down(SDL_SCANCODE_G), true, true, false, ""},
        {"f10", key_down(SDL_SCANCODE_F10), true, true, false, ""},
        {"left click", mouse_down(1), false, false, false, ""},
        {"right click", mouse_down(3), false, false, false, ""},
        {"trigger at 20000", pad_axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 20000), true, true, false, ""},
        {"trigger past 20000", pad_axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 20001), true, false, true, "righttrigger"},
        {"left trigger", pad_axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767), true, false, true, "lefttrigger"},
        {"stick", pad_axis(SDL_CONTROLLER_AXIS_LEFTX, 32767), true, true, false, ""},
        {"button b", pad_button(SDL_CONTROLLER_BUTTON_B), true, false, true, "b"},
        {"paddle", pad_button(SDL_CONTROLLER_BUTTON_PADDLE2), true, false, true, "paddle2"},
        {"button without name", pad_button(60), true, true, false, ""},
        {"key up", key_up(SDL_SCANCODE_G), true, true, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        file("pad_layout=xbox\n");
        program().binding_capture.capture_release_wait = false;
        begin(true, "x");
        EXPECT_EQ(capture_binding_input(c.ev), c.consumed);
        EXPECT_EQ(program().binding_capture.capturing, c.still_capturing);
        EXPECT_EQ(program().binding_capture.capture_release_wait, c.release_wait);
        EXPECT_EQ(get_game_setting(program().context, "pad_x"), c.pad_x);
        EXPECT_EQ(get_game_setting(program().context, "key_x"), "");
        program().binding_capture.capturing = false;
    }
}

// Capture goes through the same reassignment: y receives x's old Space. Under Xbox, zr (default
// righttrigger) swaps with zl (default lefttrigger).
TEST_F(Capture, CaptureSwapsWithTheFormerHolder) {
    begin(false, "x");
    EXPECT_TRUE(capture_binding_input(mouse_down(1)));
    EXPECT_EQ(keys("x"), List{"Mouse Left"});
    EXPECT_EQ(keys("y"), (List{"Space", "T"}));

    file("pad_layout=xbox\n");
    begin(true, "zr");
    EXPECT_TRUE(capture_binding_input(pad_axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 30000)));
    EXPECT_EQ(pad("zr"), List{"lefttrigger"});
    EXPECT_EQ(pad("zl"), List{"righttrigger"});
}

// For an id the table lacks, the input is consumed and the capture ends with a release wait, but
// nothing is stored.
TEST_F(Capture, ActionsThatCannotTakeTheInput) {
    // An id in neither part of the table: the capture ends and nothing changes.
    file("keep=1\n");
    begin(false, "jump");
    EXPECT_TRUE(capture_binding_input(key_down(SDL_SCANCODE_G)));
    EXPECT_FALSE(program().binding_capture.capturing);
    EXPECT_TRUE(program().binding_capture.capture_release_wait);
    EXPECT_EQ(file_text(), "keep=1\n");

    // A pad capture for a movement action assigns nothing; a key capture for it does.
    program().binding_capture.capture_release_wait = false;
    begin(true, "move_up");
    // A movement row has no pad list, so the button is consumed, the capture ends and the file
    // stays as it was.
    EXPECT_TRUE(capture_binding_input(pad_button(SDL_CONTROLLER_BUTTON_A)));
    EXPECT_FALSE(program().binding_capture.capturing);
    EXPECT_EQ(file_text(), "keep=1\n");
    begin(false, "move_up");
    // The key capture swaps: move_up takes E and a receives move_up's old W.
    EXPECT_TRUE(capture_binding_input(key_down(SDL_SCANCODE_E)));
    EXPECT_EQ(keys("move_up"), List{"E"});
    EXPECT_EQ(keys("a"), List{"W"});
}

// start_capture records the device, the action id and a start time from SDL_GetTicks64, which must
// lie between the two readings.
TEST_F(Capture, StartSetsTheWholeState) {
    uint64_t before = SDL_GetTicks64();
    start_capture(true, "plus");
    EXPECT_TRUE(program().binding_capture.capturing);
    EXPECT_TRUE(program().binding_capture.capture_pad);
    EXPECT_EQ(program().binding_capture.capture_action, "plus");
    EXPECT_GE(program().binding_capture.capture_started, before);
    EXPECT_LE(program().binding_capture.capture_started, SDL_GetTicks64());
}

// In the Nintendo layout the a/b and x/y labels swap. Names starting with "paddle" become "P" plus
// the rest. Names the table lacks, including uppercase ones such as "A", pass through unchanged.
// On a Steam Deck, shoulders and triggers read L1/R1/L2/R2.
TEST(BindingsNames, PadDisplayNames) {
    struct Case {
        const char* stored;
        const char* nintendo;
        const char* xbox;
        const char* deck;  // Steam Deck, in the Xbox layout
    } cases[] = {
        {"a", "B", "A", "A"},
        {"b", "A", "B", "B"},
        {"x", "Y", "X", "X"},
        {"y", "X", "Y", "Y"},
        {"back", "\u2212", "View", "View"},
        {"start", "+", "Menu", "Menu"},
        {"dpup", "\u2191", "\u2191", "\u2191"},
        {"dpright", "\u2192", "\u2192", "\u2192"},
        {"leftstick", "LS", "LS", "LS"},
        {"leftshoulder", "L", "LB", "L1"},
        {"rightshoulder", "R", "RB", "R1"},
        {"lefttrigger", "ZL", "LT", "L2"},
        {"righttrigger", "ZR", "RT", "R2"},
        {"paddle1", "P1", "P1", "P1"},
        {"paddle", "P", "P", "P"},
        {"paddl", "paddl", "paddl", "paddl"},
        {"misc1", "Share", "Share", "Share"},
        {"touchpad", "touchpad", "touchpad", "touchpad"},
        {"A", "A", "A", "A"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pad_display_name(c.stored, 0, false), c.nintendo) << c.stored;
        EXPECT_EQ(pad_display_name(c.stored, 1, false), c.xbox) << c.stored;
        EXPECT_EQ(pad_display_name(c.stored, 1, true), c.deck) << c.stored;
    }
    // On a Steam Deck the face buttons still follow the layout; the others take its names.
    EXPECT_EQ(pad_display_name("a", 0, true), "B");
    EXPECT_EQ(pad_display_name("back", 0, true), "View");
    EXPECT_EQ(pad_display_name("leftshoulder", 0, true), "L1");
}

// Only the exact names "Mouse Left", "Mouse Right" and "Mouse Middle" are translated; other
// spellings, other mouse buttons and keys come back unchanged. mouse_button_name covers buttons 1
// to 5, and an unknown pad button gives an empty name.
TEST(BindingsNames, KeyDisplayNamesAndInputNames) {
    ui_lang = Language::english;
    EXPECT_EQ(key_display_name("Mouse Left"), tr("mouse_left"));
    EXPECT_EQ(key_display_name("Mouse Right"), tr("mouse_right"));
    EXPECT_EQ(key_display_name("Mouse Middle"), tr("mouse_middle"));
    EXPECT_NE(key_display_name("Mouse Left"), "Mouse Left");
    EXPECT_EQ(key_display_name("mouse left"), "mouse left");
    EXPECT_EQ(key_display_name("Mouse 4"), "Mouse 4");
    EXPECT_EQ(key_display_name("Space"), "Space");
    EXPECT_EQ(mouse_button_name(0), nullptr);
    EXPECT_STREQ(mouse_button_name(3), "Mouse Right");
    EXPECT_EQ(mouse_button_name(6), nullptr);
    EXPECT_EQ(pad_button_name(SDL_CONTROLLER_BUTTON_LEFTSHOULDER), "leftshoulder");
    EXPECT_EQ(pad_button_name(-1), "");
    EXPECT_EQ(pad_axis_name(SDL_CONTROLLER_AXIS_TRIGGERRIGHT), "righttrigger");
}

}  // namespace
