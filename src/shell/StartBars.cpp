/*
 * Puts one notice bar per start-up message over a window's page and in its bar stack, and takes
 * each out of both again on destruction.
 */
#include "shell/StartBars.h"

#include "shell/frmBrowser.h"

namespace vellor {

StartBars::~StartBars() {
  // form_ is still null if Show never ran, but bars_ is then empty too.
  for (auto& bar : bars_) {
    // Out of the stack first: leaving the area hides it.
    form_->windowBars.Remove(*bar);
    if (auto* area = dynamic_cast<ClientArea*>(bar->get_parent())) area->Unplace(*bar);
  }
}

void StartBars::Show(frmBrowser& form, const std::vector<StartBar>& bars) {
  form_ = &form;
  for (const StartBar& bar : bars) {
    auto notice = std::make_unique<NoticeBar>();
    notice->Attach(form.Client(), form.BarsTop());
    notice->SetClosable(bar.closable);
    if (!bar.action.empty()) notice->AddButton(bar.action, bar.act);
    if (bar.dismissed) notice->signal_dismissed().connect(bar.dismissed);
    notice->Show(bar.text);
    form.windowBars.Add(*notice);
    bars_.push_back(std::move(notice));
  }
}

}  // namespace vellor
