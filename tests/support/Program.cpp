/*
 * Drives the browser window through its own widgets and signals: input goes in as a key event or a
 * button signal, and results are awaited on the GTK main loop with RunUntil.
 */
#include "Program.h"

#include <gdk/gdkkeysyms.h>
#include <gtkmm/entry.h>

namespace vellor::test {

bool WaitUntilStarted(frmBrowser& form) {
  // The two waits run one after the other, each with its own timeout; a form that misses the first
  // is not checked for drawing.
  return RunUntil([&] {
           return form.OuterRectangleApplied() && (!HasWindowManager() || form.is_active());
         }) &&
         WaitUntilDrawn(form);
}

void Enter(frmBrowser& form, const std::string& address) {
  form.cboAddress.get_entry()->set_text(address);
  SendKey(*form.cboAddress.get_entry(), GDK_KEY_Return);
}

testing::AssertionResult Press(frmBrowser& form, const std::string& key) {
  int pressed = 0;
  // The loop runs on after a match, so a duplicated key clicks both buttons and then fails with a
  // count of 2.
  for (auto& b : form.tbToolBar.Buttons) {
    if (b->Key != key) continue;
    g_signal_emit_by_name(b->item.gobj(), "clicked");
    ++pressed;
  }
  if (pressed == 1) return testing::AssertionSuccess();
  return testing::AssertionFailure() << pressed << " toolbar buttons have the key " << key;
}

testing::AssertionResult TitleBecomes(Gtk::Window& window, const std::string& title,
                                      std::chrono::milliseconds timeout) {
  if (RunUntil([&] { return window.get_title() == title; }, timeout))
    return testing::AssertionSuccess();
  return testing::AssertionFailure() << "title is \"" << window.get_title().raw() << "\", not \""
                                     << title << "\"";
}

}  // namespace vellor::test
