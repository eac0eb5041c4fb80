/*
 * Builds the toolbar from a fixed table of buttons and sends every click to one handler. The
 * constructor loads the images first, because each button then picks its own by number. Click
 * finds a button by its command's key and calls the same handler.
 */
#include "browse/NavigationToolbar.h"

#include <gtkmm/image.h>

#include "ui/Resources.h"

namespace vellor {
namespace {

struct ButtonDesign {
  Command command;
  const char* caption;
  const char* tooltip;
  int image;
};

// Left to right. The Home tooltip is half-width katakana on purpose.
constexpr ButtonDesign kButtons[] = {
    {Command::kBack, "戻る", "戻る", 1},         {Command::kForward, "進む", "進む", 2},
    {Command::kStop, "中止", "中止", 3},         {Command::kRefresh, "更新", "更新", 4},
    {Command::kHome, "ホーム", "ﾎｰﾑ", 5}, {Command::kSearch, "検索", "検索", 6},
};

// Image numbers in kButtons count from 1 in this order: 5 for Home is kImages[4], "home". Reorder
// both together.
constexpr const char* kImages[] = {"back", "forward", "stop", "refresh", "home", "search"};

}  // namespace

NavigationToolbar::NavigationToolbar(ClickHandler click) : click_(std::move(click)) {
  for (const char* name : kImages) imlIcons.ListImages.push_back(LoadToolbarImage(name));

  set_toolbar_style(Gtk::TOOLBAR_BOTH);
  get_style_context()->add_class("vellor-toolbar");
  for (const auto& design : kButtons) {
    auto button = std::make_unique<ToolbarButton>();
    button->Key = CommandKey(design.command);
    button->item.set_label(design.caption);
    button->item.set_tooltip_text(design.tooltip);
    button->item.set_icon_widget(
        *CreateToolbarImage(imlIcons.Image(design.image), kImages[design.image - 1]));
    // The raw pointer stays good when Buttons grows, since the vector moves only the unique_ptr
    // and not the button.
    button->item.signal_clicked().connect([this, b = button.get()] { click_(*b); });
    append(button->item);
    Buttons.push_back(std::move(button));
  }
}

// Calls the handler directly, without a GTK click; a command that has no button does nothing.
void NavigationToolbar::Click(Command command) {
  const std::string key = CommandKey(command);
  for (const auto& b : Buttons)
    if (b->Key == key) click_(*b);
}

}  // namespace vellor
