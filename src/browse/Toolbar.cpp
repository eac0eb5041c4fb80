/*
 * Builds the toolbar from a fixed table and carries out its buttons. A click and ClickButton,
 * which finds a button by its key, both end in tbToolBar_ButtonClick. That handler starts the busy
 * poller first and then makes the browser call that belongs to the key. The images are loaded
 * before the buttons, which pick theirs by number.
 */
#include "browse/rules/WindowTitle.h"
#include "ui/Guarded.h"
#include "ui/Resources.h"
#include "shell/frmBrowser.h"

#include <gtkmm/image.h>

namespace vellor {
namespace {

struct ButtonDesign {
  const char* key;
  const char* caption;
  const char* tooltip;
  int image;
};

// Left to right. The Home tooltip is half-width katakana on purpose.
constexpr ButtonDesign kButtons[] = {
    {"Back", "戻る", "戻る", 1},         {"Forward", "進む", "進む", 2},
    {"Stop", "中止", "中止", 3},         {"Refresh", "更新", "更新", 4},
    {"Home", "ホーム", "ﾎｰﾑ", 5}, {"Search", "検索", "検索", 6},
};

// ButtonDesign::image counts from 1 into this list: Stop has 3 and takes kImages[2], "stop".
constexpr const char* kImages[] = {"back", "forward", "stop", "refresh", "home", "search"};

}  // namespace

void frmBrowser::BuildToolbar() {
  for (const char* name : kImages) imlIcons.ListImages.push_back(LoadToolbarImage(name));

  tbToolBar.set_toolbar_style(Gtk::TOOLBAR_BOTH);
  tbToolBar.get_style_context()->add_class("vellor-toolbar");
  for (const auto& design : kButtons) {
    auto button = std::make_unique<ToolbarButton>();
    button->Key = design.key;
    button->item.set_label(design.caption);
    button->item.set_tooltip_text(design.tooltip);
    button->item.set_icon_widget(
        *CreateToolbarImage(imlIcons.Image(design.image), kImages[design.image - 1]));
    // The raw pointer stays good after the move below, since moving a unique_ptr leaves the button
    // where it is.
    button->item.signal_clicked().connect(
        [this, b = button.get()] { tbToolBar_ButtonClick(*b); });
    tbToolBar.append(button->item);
    tbToolBar.Buttons.push_back(std::move(button));
  }
}

void frmBrowser::ClickButton(const std::string& key) {
  for (const auto& b : tbToolBar.Buttons)
    if (b->Key == key) tbToolBar_ButtonClick(*b);
}

void frmBrowser::tbToolBar_ButtonClick(const ToolbarButton& Button) {
  // Started before the command, so the busy state is polled from the click on; Stop turns it off
  // again below.
  Guarded([&] { timTimer.SetEnabled(true); });
  std::string key;
  Guarded([&] { key = Button.Key; });
  // Going elsewhere gives up an edit of the address box.
  if (key == "Back" || key == "Forward" || key == "Refresh" || key == "Home" || key == "Search")
    ReleaseAddress();
  if (key == "Back") {
    Guarded([&] { brwWebBrowser->GoBack(); });
  } else if (key == "Forward") {
    Guarded([&] { brwWebBrowser->GoForward(); });
  } else if (key == "Refresh") {
    Guarded([&] { brwWebBrowser->Refresh(); });
  } else if (key == "Home") {
    Guarded([&] { brwWebBrowser->GoHome(); });
  } else if (key == "Search") {
    Guarded([&] { brwWebBrowser->GoSearch(); });
  } else if (key == "Stop") {
    Guarded([&] { timTimer.SetEnabled(false); });
    Guarded([&] { brwWebBrowser->Stop(); });
    // With the timer off no tick restores the caption, so this branch does it itself.
    Guarded([&] { SetCaption(WindowTitle(brwWebBrowser->LocationName())); });
  }
}

}  // namespace vellor
