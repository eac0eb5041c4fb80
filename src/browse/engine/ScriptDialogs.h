#pragma once

#include <memory>

typedef struct _WebKitWebView WebKitWebView;

namespace vellor {

// A page's alert(), confirm(), prompt() and "leave this page?" questions, in
// Japanese, in a window of their own next to the browser window. They do not
// block the browser window, so the user can always type another address.
// From a page's second question on, the user may silence the page: its
// further questions are answered at once (no, empty, leave).
class ScriptDialogs {
 public:
  explicit ScriptDialogs(WebKitWebView* view);
  ~ScriptDialogs();
  ScriptDialogs(const ScriptDialogs&) = delete;
  ScriptDialogs& operator=(const ScriptDialogs&) = delete;

  // A question waits for the user; the page's script is held until then.
  bool Open() const;
  // The user silenced the current page.
  bool Silenced() const;
  // A new page was committed: its questions are counted afresh.
  void NewPage();
  // Takes away the open question as if cancelled.
  void Dismiss();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vellor
