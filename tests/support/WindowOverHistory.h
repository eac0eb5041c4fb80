#pragma once

// A main window on its own (no start-up) over a fake history of the test's
// kind, as the history and private-window tests drive it: typing into the
// address box and reading the completion popup.

#include <gtest/gtest.h>

#include <gtkmm/entry.h>

#include <memory>
#include <string>
#include <vector>

#include "FakeWebView.h"
#include "Folders.h"
#include "TestDisplay.h"
#include "settings/FileSettingsStore.h"
#include "shell/frmBrowser.h"

namespace vellor::test {

template <class History>
class WindowOverHistory : public testing::Test {
 public:
  WindowOverHistory() : store_(FreshFolder()) {}

  // Builds the window; favorites first, as the menu reads them on loading.
  void Open(WindowKind kind = WindowKind::kOrdinary) {
    form_ = std::make_unique<frmBrowser>(store_, MakeFakeViews(view_), &history_, kind);
    form_->Form_Load();
    form_->Tag = "0";
    form_->timTimer.SetEnabled(false);
    view_->calls.clear();
    entry_ = form_->cboAddress.get_entry();
  }
  // Shown and active, the first page settled, the focus in the address box.
  void OpenTyping(WindowKind kind = WindowKind::kOrdinary) {
    Open(kind);
    form_->show();
    form_->present();
    ASSERT_TRUE(RunUntil([&] { return form_->is_active(); }));
    FirstPage();
    entry_->grab_focus();
  }
  // The start page settles: from now on the window may use the history.
  void FirstPage() {
    view_->title = "";
    view_->url = "";
    view_->FirePageSettled();
    Drain();
  }
  // Typed as committed text in the box (with the keyboard's road for it).
  void Type(const std::string& text) {
    entry_->set_text(text);
    entry_->set_position(-1);
  }
  std::vector<std::string> PopupUrls() const {
    std::vector<std::string> urls;
    for (const Completion& c : form_->history.completion->popup.Rows()) urls.push_back(c.url);
    return urls;
  }

  FileSettingsStore store_;
  History history_;
  FakeWebView* view_ = nullptr;
  std::unique_ptr<frmBrowser> form_;
  Gtk::Entry* entry_ = nullptr;
};

}  // namespace vellor::test
