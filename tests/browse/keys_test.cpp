// The shortcut table on its own: which key presses ask for what.
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <utility>

#include "browse/Keys.h"

namespace vellor {
namespace {

// Checks the shortcut table from two sides. A list of cases hands a key value and modifier state,
// as GDK reports them, to CommandForKey and compares the result with the expected command, or with
// std::nullopt where the press asks for nothing. A separate test walks KeyBindings() and feeds
// every row back through the same lookup, so a duplicated or shadowed row is caught even when no
// case mentions it.
constexpr auto kNone = GdkModifierType(0);
constexpr auto kCtrl = GDK_CONTROL_MASK;
constexpr auto kShift = GDK_SHIFT_MASK;
// Alt arrives in GDK as the Mod1 bit, which is the usual mapping on X11.
constexpr auto kAlt = GDK_MOD1_MASK;

// One key press and its expected outcome. A new shortcut needs a row for the press that works and,
// where a near miss could be confused with it, a row expecting std::nullopt.
struct KeyCase {
  // Becomes the last part of the test's name, so it must be unique in the list and use only
  // letters, digits and underscores, as GoogleTest requires.
  const char* name;
  guint keyval;
  GdkModifierType state;
  // Empty means that the press must not be claimed.
  std::optional<KeyCommand> command;
};

// GoogleTest finds this through the argument's namespace and prints the name on a failure. Without
// it the struct would be dumped as raw bytes.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class KeyTableTest : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyTableTest, KeyPressAsksForItsCommand) {
  const KeyCase& c = GetParam();
  // Both sides are optionals, so an empty result matches only an empty expectation; a wrong
  // command and a missing one both fail.
  EXPECT_EQ(CommandForKey(c.keyval, c.state), c.command);
}

// The lock bits must not change the result, while Ctrl, Shift, Alt and Super count. Shift has to
// be read from the state and not from the letter's case: F with Ctrl and Caps Lock is find, but F
// with Ctrl and Shift is nothing. Plus is looser, because many layouts need Shift to type it.
INSTANTIATE_TEST_SUITE_P(
    Shortcuts, KeyTableTest,
    testing::Values(
        KeyCase{"CtrlF", GDK_KEY_f, kCtrl, KeyCommand::kFind},
        KeyCase{"CtrlFWithCapsLock", GDK_KEY_F, GdkModifierType(kCtrl | GDK_LOCK_MASK),
                KeyCommand::kFind},
        KeyCase{"CtrlShiftFIsNothing", GDK_KEY_F, GdkModifierType(kCtrl | kShift), std::nullopt},
        KeyCase{"FAloneIsTyping", GDK_KEY_f, kNone, std::nullopt},
        KeyCase{"F3", GDK_KEY_F3, kNone, KeyCommand::kFindNext},
        KeyCase{"ShiftF3", GDK_KEY_F3, kShift, KeyCommand::kFindPrevious},
        KeyCase{"CtrlF3IsNothing", GDK_KEY_F3, kCtrl, std::nullopt},
        KeyCase{"CtrlShiftPlus", GDK_KEY_plus, GdkModifierType(kCtrl | kShift),
                KeyCommand::kZoomIn},
        KeyCase{"CtrlSemicolonJapanese", GDK_KEY_semicolon, kCtrl, KeyCommand::kZoomIn},
        KeyCase{"CtrlKeypadPlusWithNumLock", GDK_KEY_KP_Add, GdkModifierType(kCtrl | GDK_MOD2_MASK),
                KeyCommand::kZoomIn},
        KeyCase{"PlusAlone", GDK_KEY_plus, kShift, std::nullopt},
        KeyCase{"CtrlMinus", GDK_KEY_minus, kCtrl, KeyCommand::kZoomOut},
        KeyCase{"CtrlShiftMinusIsNothing", GDK_KEY_minus, GdkModifierType(kCtrl | kShift),
                std::nullopt},
        KeyCase{"CtrlKeypadZeroNumLockOff", GDK_KEY_KP_Insert, kCtrl, KeyCommand::kZoomReset},
        KeyCase{"CtrlP", GDK_KEY_p, kCtrl, KeyCommand::kPrint},
        KeyCase{"F11", GDK_KEY_F11, kNone, KeyCommand::kFullScreen},
        KeyCase{"AltF11IsNothing", GDK_KEY_F11, kAlt, std::nullopt},
        KeyCase{"AltLeft", GDK_KEY_Left, kAlt, KeyCommand::kBack},
        KeyCase{"LeftAloneIsThePages", GDK_KEY_Left, kNone, std::nullopt},
        KeyCase{"AltKeypadRight", GDK_KEY_KP_Right, kAlt, KeyCommand::kForward},
        KeyCase{"AltHome", GDK_KEY_Home, kAlt, KeyCommand::kHome},
        KeyCase{"F5", GDK_KEY_F5, kNone, KeyCommand::kRefresh},
        KeyCase{"CtrlF5IsNothing", GDK_KEY_F5, kCtrl, std::nullopt},
        KeyCase{"CtrlR", GDK_KEY_r, kCtrl, KeyCommand::kRefresh},
        KeyCase{"Escape", GDK_KEY_Escape, kNone, KeyCommand::kEscape},
        KeyCase{"ShiftEscapeIsNothing", GDK_KEY_Escape, kShift, std::nullopt},
        KeyCase{"CtrlL", GDK_KEY_l, kCtrl, KeyCommand::kAddress},
        KeyCase{"F6", GDK_KEY_F6, kNone, KeyCommand::kAddress},
        KeyCase{"CtrlF6IsNothing", GDK_KEY_F6, kCtrl, std::nullopt},
        KeyCase{"LAloneIsTyping", GDK_KEY_l, kNone, std::nullopt},
        KeyCase{"CtrlQ", GDK_KEY_q, kCtrl, KeyCommand::kClose},
        // Closes the tab; the last tab closes the window, as Ctrl+Q does.
        KeyCase{"CtrlW", GDK_KEY_w, kCtrl, KeyCommand::kCloseTab},
        KeyCase{"SuperWIsTheDesktops", GDK_KEY_w, GdkModifierType(kCtrl | GDK_SUPER_MASK),
                std::nullopt},
        KeyCase{"CtrlH", GDK_KEY_h, kCtrl, KeyCommand::kHistory},
        KeyCase{"CtrlShiftDelete", GDK_KEY_Delete, GdkModifierType(kCtrl | kShift), KeyCommand::kClearData},
        KeyCase{"CtrlDeleteIsTheBoxs", GDK_KEY_Delete, kCtrl, std::nullopt},
        KeyCase{"ShiftDeleteIsTheBoxs", GDK_KEY_Delete, kShift, std::nullopt},
        KeyCase{"CtrlT", GDK_KEY_t, kCtrl, KeyCommand::kNewTab},
        KeyCase{"CtrlShiftT", GDK_KEY_T, GdkModifierType(kCtrl | kShift), KeyCommand::kReopenTab},
        KeyCase{"CtrlShiftTWithCapsLock", GDK_KEY_t,
                GdkModifierType(kCtrl | kShift | GDK_LOCK_MASK), KeyCommand::kReopenTab},
        KeyCase{"CtrlTab", GDK_KEY_Tab, kCtrl, KeyCommand::kNextTab},
        KeyCase{"CtrlShiftTabAsX11SendsIt", GDK_KEY_ISO_Left_Tab, GdkModifierType(kCtrl | kShift),
                KeyCommand::kPreviousTab},
        KeyCase{"TabAloneMovesTheFocus", GDK_KEY_Tab, kNone, std::nullopt},
        KeyCase{"CtrlPageDown", GDK_KEY_Page_Down, kCtrl, KeyCommand::kNextTab},
        KeyCase{"CtrlPageUp", GDK_KEY_Page_Up, kCtrl, KeyCommand::kPreviousTab},
        KeyCase{"PageDownAloneScrolls", GDK_KEY_Page_Down, kNone, std::nullopt},
        KeyCase{"Alt1", GDK_KEY_1, kAlt, KeyCommand::kTab1},
        KeyCase{"Alt8", GDK_KEY_8, kAlt, KeyCommand::kTab8},
        KeyCase{"Alt9IsTheLast", GDK_KEY_9, kAlt, KeyCommand::kLastTab},
        KeyCase{"Alt0IsNothing", GDK_KEY_0, kAlt, std::nullopt},
        KeyCase{"CtrlN", GDK_KEY_n, kCtrl, KeyCommand::kNewWindow},
        // X11 sends the capital with Shift held.
        KeyCase{"CtrlShiftN", GDK_KEY_N, GdkModifierType(kCtrl | kShift), KeyCommand::kNewPrivateWindow},
        KeyCase{"CtrlShiftNWithCapsLock", GDK_KEY_n,
                GdkModifierType(kCtrl | kShift | GDK_LOCK_MASK), KeyCommand::kNewPrivateWindow}),
    [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

// Each row is reachable and no two rows claim the same key press.
TEST(KeyTable, EveryRowIsItsOwnKeyPress) {
  // Holds the key and modifier pairs already met; the same key may appear again with other
  // modifiers.
  std::set<std::pair<guint, unsigned>> seen;
  for (const KeyBinding& b : KeyBindings()) {
    SCOPED_TRACE(gdk_keyval_name(b.keyval));
    // The second member of insert's result is false when the pair was already in the set, which
    // means two rows claim one press.
    EXPECT_TRUE(seen.insert({b.keyval, unsigned(b.modifiers)}).second);
    // Looks the row up by its own press. A different command here means that another row answered
    // first, even though the two rows are not identical pairs.
    EXPECT_EQ(CommandForKey(b.keyval, b.modifiers), b.command);
  }
}

}  // namespace
}  // namespace vellor
