#pragma once

#include <memory>

#include "browse/WebView.h"
#include "ui/TwipsLayout.h"

namespace vellor {

// A web view in its place in the window.
class WebBrowser : public Placement {
 public:
  explicit WebBrowser(std::unique_ptr<WebView> view) : view_(std::move(view)) {}
  WebView* operator->() const { return view_.get(); }
  WebView& View() const { return *view_; }
  // False once the window has let go of its page.
  bool HasView() const { return view_ != nullptr; }
  void Release() { view_.reset(); }

 private:
  std::unique_ptr<WebView> view_;
};

}  // namespace vellor
