#pragma once

#include <functional>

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

}  // namespace vellor
