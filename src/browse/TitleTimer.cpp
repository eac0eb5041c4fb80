#include "browse/rules/WindowTitle.h"

#include "ui/Guarded.h"
#include "shell/frmBrowser.h"

namespace vellor {

void frmBrowser::timTimer_Timer() {
  if (brwWebBrowser->Busy()) {
    SetCaption(kBusyText);
  } else {
    timTimer.SetEnabled(false);
    SetCaption(WindowTitle(brwWebBrowser->LocationName()));
  }
}

void frmBrowser::brwWebBrowser_DownloadComplete() {
  Guarded([&] { SetCaption(WindowTitle(brwWebBrowser->LocationName())); });
  Guarded([&] { ShowAddress(brwWebBrowser->LocationURL()); });
  Guarded([&] { Form_Resize(); });
}

}  // namespace vellor
