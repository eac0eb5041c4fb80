#include "shell/StartBars.h"

#include <glibmm/main.h>

#include "shell/frmBrowser.h"

namespace vellor {

StartBars::~StartBars() {
  // Quietly: hiding them now must not restack.
  form_ = nullptr;
  for (auto& bar : bars_)
    if (auto* area = dynamic_cast<ClientArea*>(bar->get_parent())) area->Unplace(*bar);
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
    notice->signal_hide().connect(sigc::mem_fun(*this, &StartBars::Stack));
    notice->signal_refit().connect(sigc::mem_fun(*this, &StartBars::Stack));
    bars_.push_back(std::move(notice));
  }
  if (bars_.empty()) return;
  if (following_) {
    Stack();
    return;
  }
  following_ = true;
  form.Client().signal_resized().connect(sigc::mem_fun(*this, &StartBars::Stack));
  form.barNotice.signal_hide().connect(sigc::mem_fun(*this, &StartBars::Stack));
  form.barNotice.signal_show().connect(sigc::mem_fun(*this, &StartBars::Stack));
  // Shown, it takes its height only then.
  form.barNotice.signal_refit().connect(sigc::mem_fun(*this, &StartBars::Stack));
  form.pages.Tabs().signal_strip_resized().connect(sigc::mem_fun(*this, &StartBars::Stack));
  Stack();
}

void StartBars::Stack() {
  if (!form_) return;
  float top = form_->BarsTop();
  if (form_->barNotice.get_visible()) top += form_->barNotice.Height();
  for (auto& bar : bars_) {
    if (!bar->get_visible()) continue;
    if (bar->Top() != top) bar->Move(0, top);
    top += bar->Height();
  }
}

}  // namespace vellor
