/*
 * Keeps the window caption in step with the page: a busy tick shows the busy text, and the first
 * idle tick stops the timer and puts the page title back.
 */
#include "browse/Title.h"

#include "shell/Guarded.h"
#include "shell/frmBrowser.h"

namespace vellor {

void frmBrowser::timTimer_Timer() {
  if (brwWebBrowser->Busy()) {
    SetCaption(kBusyText);
  } else {
    timTimer.SetEnabled(false);
    SetCaption(brwWebBrowser->LocationName() + kTitleSuffix);
  }
}

void frmBrowser::brwWebBrowser_DownloadComplete() {
  Guarded([&] { SetCaption(brwWebBrowser->LocationName() + kTitleSuffix); });
  Guarded([&] { ShowAddress(brwWebBrowser->LocationURL()); });
  Guarded([&] { Form_Resize(); });
}

}  // namespace vellor
