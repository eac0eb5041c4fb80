#pragma once

#include <functional>
#include <string>

#include "browse/Command.h"

typedef struct _WebKitContextMenu WebKitContextMenu;

namespace vellor {

// Rewrites the engine's context menu in Japanese, whatever the locale: each
// item this browser offers gets its Japanese label, the rest is left out
// (new windows, there being one window; the spelling options, fonts, the
// inspector and GTK's input-method submenus). A misspelt word under the
// pointer puts the engine's suggestions first, under "スペルの候補", with
// "辞書に追加". 戻る, 進む, 中止 and 再読み込み call `command` with what the
// toolbar button that does the same does, so that they behave exactly like
// it.
void MakeContextMenuJapanese(WebKitContextMenu* menu,
                             const std::function<void(Command)>& command);
// The same, and on a link (whose address is `link`) 新しいタブで開く after
// リンクを開く, which calls `open_in_tab` with the address.
void MakeContextMenuJapanese(WebKitContextMenu* menu, const std::function<void(Command)>& command,
                             const std::string& link,
                             const std::function<void(const std::string&)>& open_in_tab);

}  // namespace vellor
