#include "browse/engine/ContextMenu.h"

#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <vector>

namespace vellor {
namespace {

struct Item {
  WebKitContextMenuAction action;
  const char* label;
  // What the toolbar button that does the same does; the engine does the
  // rest itself.
  std::optional<Command> command = std::nullopt;
};

constexpr Item kItems[] = {
    {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, "戻る", Command::kBack},
    {WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, "進む", Command::kForward},
    {WEBKIT_CONTEXT_MENU_ACTION_STOP, "中止", Command::kStop},
    {WEBKIT_CONTEXT_MENU_ACTION_RELOAD, "再読み込み", Command::kRefresh},
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, "リンクを開く"},
    {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, "リンク先を保存"},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD, "リンクのアドレスをコピー"},
    {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK, "画像を保存"},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD, "画像をコピー"},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD, "画像のアドレスをコピー"},
    {WEBKIT_CONTEXT_MENU_ACTION_CUT, "切り取り"},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY, "コピー"},
    {WEBKIT_CONTEXT_MENU_ACTION_PASTE, "貼り付け"},
    {WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT, "書式なしで貼り付け"},
    {WEBKIT_CONTEXT_MENU_ACTION_DELETE, "削除"},
    {WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, "すべて選択"},
    {WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PLAY, "再生/一時停止"},
    {WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PAUSE, "再生/一時停止"},
    {WEBKIT_CONTEXT_MENU_ACTION_MEDIA_MUTE, "ミュート/ミュート解除"},
    {WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_CONTROLS, "コントロールの表示/非表示"},
    {WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_LOOP, "ループ再生のオン/オフ"},
    {WEBKIT_CONTEXT_MENU_ACTION_ENTER_VIDEO_FULLSCREEN, "全画面表示"},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY_VIDEO_LINK_TO_CLIPBOARD, "動画のアドレスをコピー"},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY_AUDIO_LINK_TO_CLIPBOARD, "音声のアドレスをコピー"},
    {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK, "動画を保存"},
    {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK, "音声を保存"},
};

const Item* Find(WebKitContextMenuAction action) {
  for (const Item& item : kItems)
    if (item.action == action) return &item;
  return nullptr;
}

using CommandHandler = std::function<void(Command)>;

struct CommandCall {
  CommandHandler handler;
  Command command;
};

void OnCommand(GSimpleAction*, GVariant*, gpointer data) {
  auto* call = static_cast<CommandCall*>(data);
  call->handler(call->command);
}

// An item of ours in place of the engine's own, which would navigate past
// the window's busy indicator.
WebKitContextMenuItem* CommandItem(const Item& item, WebKitContextMenuItem* original,
                                   const CommandHandler& handler) {
  g_autoptr(GSimpleAction) action =
      g_simple_action_new((std::string("vellor-") + CommandKey(*item.command)).c_str(), nullptr);
  // The engine knows whether there is a page to go back to, or a load to stop.
  if (GAction* engine_action = webkit_context_menu_item_get_gaction(original))
    g_simple_action_set_enabled(action, g_action_get_enabled(engine_action));
  g_signal_connect_data(action, "activate", G_CALLBACK(OnCommand),
                        new CommandCall{handler, *item.command},
                        [](gpointer data, GClosure*) { delete static_cast<CommandCall*>(data); },
                        GConnectFlags(0));
  return webkit_context_menu_item_new_from_gaction(G_ACTION(action), item.label, nullptr);
}

// A line that only says what follows.
WebKitContextMenuItem* Heading(const char* label) {
  GSimpleAction* action = g_simple_action_new("vellor-heading", nullptr);
  g_simple_action_set_enabled(action, FALSE);
  WebKitContextMenuItem* item =
      webkit_context_menu_item_new_from_gaction(G_ACTION(action), label, nullptr);
  g_object_unref(action);
  return item;
}

// The engine's spelling suggestions for a misspelt word under the pointer,
// under a Japanese heading, then 辞書に追加: empty when there is none. A
// word the checker has no suggestion for is left alone: that is mostly
// Japanese, which the English dictionary does not know.
std::vector<WebKitContextMenuItem*> SpellingItems(WebKitContextMenu* menu) {
  std::vector<WebKitContextMenuItem*> items;
  for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
    auto* original = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    // The engine's own item: it knows the word it replaces the misspelt one with.
    if (webkit_context_menu_item_get_stock_action(original) ==
        WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS)
      items.push_back(WEBKIT_CONTEXT_MENU_ITEM(g_object_ref(original)));
  }
  if (items.empty()) return items;
  items.insert(items.begin(), Heading("スペルの候補"));
  items.push_back(webkit_context_menu_item_new_from_stock_action_with_label(
      WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING, "辞書に追加"));
  return items;
}

struct LinkCall {
  std::function<void(const std::string&)> handler;
  std::string link;
};

WebKitContextMenuItem* OpenInTabItem(const std::string& link,
                                     const std::function<void(const std::string&)>& handler) {
  g_autoptr(GSimpleAction) action = g_simple_action_new("vellor-open-in-tab", nullptr);
  g_signal_connect_data(
      action, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
        auto* call = static_cast<LinkCall*>(data);
        call->handler(call->link);
      }),
      new LinkCall{handler, link},
      [](gpointer data, GClosure*) { delete static_cast<LinkCall*>(data); }, GConnectFlags(0));
  return webkit_context_menu_item_new_from_gaction(G_ACTION(action), "新しいタブで開く", nullptr);
}

}  // namespace

void MakeContextMenuJapanese(WebKitContextMenu* menu, const CommandHandler& handler) {
  MakeContextMenuJapanese(menu, handler, "", nullptr);
}

void MakeContextMenuJapanese(WebKitContextMenu* menu, const CommandHandler& handler,
                             const std::string& link,
                             const std::function<void(const std::string&)>& open_in_tab) {
  std::vector<WebKitContextMenuItem*> kept = SpellingItems(menu);
  bool separator_due = !kept.empty();
  for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
    auto* original = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    if (webkit_context_menu_item_is_separator(original)) {
      separator_due = !kept.empty();
      continue;
    }
    // Submenus are the engine's: input methods, Unicode controls, spelling.
    if (webkit_context_menu_item_get_submenu(original)) continue;
    const Item* item = Find(webkit_context_menu_item_get_stock_action(original));
    if (!item) continue;
    if (separator_due) kept.push_back(webkit_context_menu_item_new_separator());
    separator_due = false;
    kept.push_back(item->command
                       ? CommandItem(*item, original, handler)
                       : webkit_context_menu_item_new_from_stock_action_with_label(item->action,
                                                                                   item->label));
    if (item->action == WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK && open_in_tab && !link.empty())
      kept.push_back(OpenInTabItem(link, open_in_tab));
  }
  webkit_context_menu_remove_all(menu);
  for (WebKitContextMenuItem* item : kept) {
    // The engine's own items we kept were held through the removal above;
    // new ones are floating, and the menu takes them.
    const bool held = !g_object_is_floating(item);
    webkit_context_menu_append(menu, item);
    if (held) g_object_unref(item);
  }
}

}  // namespace vellor
