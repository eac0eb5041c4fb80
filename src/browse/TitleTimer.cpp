/*
 * Polls the web view on timer ticks: busy ones show kBusyText, the first idle one switches the
 * timer off and puts up the title as WindowTitle makes it.
 */
#include "browse/rules/WindowTitle.h"

#include "ui/Guarded.h"
#include "ui/Trace.h"
#include "shell/frmBrowser.h"

namespace vellor {

void frmBrowser::timTimer_Timer() {
  TraceMark("tick");
  if (brwWebBrowser->Busy()) {
    SetCaption(kBusyText);
  } else {
    timTimer.SetEnabled(false);
    SetCaption(WindowTitle(brwWebBrowser->LocationName()));
  }
}

void frmBrowser::brwWebBrowser_DownloadComplete() {
  TraceMark("settled");
  Guarded([&] { SetCaption(WindowTitle(brwWebBrowser->LocationName())); });
  Guarded([&] { ShowAddress(brwWebBrowser->LocationURL()); });
  Guarded([&] { Form_Resize(); });
  TraceMark("settled done");
}

}  // namespace vellor
