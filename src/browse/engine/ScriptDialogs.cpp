/*
 * Shows a page's alert, confirm, prompt and leave-page questions in a GTK window of its own and
 * hands the answer back to WebKit. The view's script-dialog signal leads to Ask, which opens the
 * window and keeps a reference to the question; the window's response leads to Answer, which sets
 * the reply and releases the question. One question is held at a time: another arriving meanwhile,
 * or one from a silenced page, is answered without a window. The count and the silence last until
 * NewPage, which the owner calls for each new page.
 */
#include "browse/engine/ScriptDialogs.h"

#include <glibmm/main.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/entry.h>
#include <gtkmm/messagedialog.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "browse/engine/GStrings.h"

namespace vellor {
namespace {

// A page may hand over a megabyte of text; nobody reads that in a dialog,
// and laying it out would hold up the window.
constexpr glong kMaxShownChars = 1000;

std::string Shorten(const std::string& text) {
  // GTK text must be valid UTF-8, so anything else is shown as empty. The limit counts characters,
  // not bytes: 1001 characters become the first 1000 and "…".
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return "";
  if (g_utf8_strlen(text.c_str(), -1) <= kMaxShownChars) return text;
  return Take(g_utf8_substring(text.c_str(), 0, kMaxShownChars)) + "…";
}

// Where the question comes from, as the user knows the page.
std::string Origin(WebKitWebView* view) {
  std::string uri = Str(webkit_web_view_get_uri(view));
  g_autoptr(GUri) parsed = g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, nullptr);
  std::string origin;
  if (parsed) {
    origin = Str(g_uri_get_host(parsed));
    if (!origin.empty() && g_uri_get_port(parsed) > 0)
      origin += ":" + std::to_string(g_uri_get_port(parsed));
  }
  return origin.empty() ? "このページ" : Shorten(origin);
}

// A question held until answered: the engine takes the answer when it is closed.
struct CloseDialog {
  void operator()(WebKitScriptDialog* dialog) const {
    webkit_script_dialog_close(dialog);
    webkit_script_dialog_unref(dialog);
  }
};
using HeldDialog = std::unique_ptr<WebKitScriptDialog, CloseDialog>;

}  // namespace

struct ScriptDialogs::Impl {
  WebKitWebView* view = nullptr;
  // Above 0, the next question offers the box that silences the page.
  int shown = 0;  // questions of the current page the user has seen
  bool silenced = false;

  // Set exactly while a question waits for the user; Open and the one-at-a-time rule rest on it.
  HeldDialog pending;
  std::unique_ptr<Gtk::MessageDialog> window;
  // This and silence belong to the window and are null when the question has no such widget.
  Gtk::Entry* entry = nullptr;
  Gtk::CheckButton* silence = nullptr;

  static gboolean OnScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    if (impl->silenced || impl->pending) {
      AnswerSilently(dialog);
      // TRUE tells WebKit that the question is handled here, which keeps its own dialog away. It
      // is returned before the user has answered, and the reference taken in Ask keeps the
      // question open until then.
      return TRUE;
    }
    impl->Ask(dialog);
    return TRUE;
  }

  static void AnswerSilently(WebKitScriptDialog* dialog) {
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
      case WEBKIT_SCRIPT_DIALOG_CONFIRM:
        webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
        break;
      case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
        // A silenced page may not keep the user on it.
        webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
        break;
      default:
        break;  // alert: nothing to answer; prompt: no text, as if cancelled
    }
  }

  void Ask(WebKitScriptDialog* dialog) {
    WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
    bool leave = type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM;
    std::string message =
        leave ? "このページを離れますか？" : Shorten(Str(webkit_script_dialog_get_message(dialog)));
    // The first false turns markup off, so tags in the page's text show as plain characters; the
    // last makes the window non-modal.
    window = std::make_unique<Gtk::MessageDialog>(message, false, Gtk::MESSAGE_OTHER,
                                                  Gtk::BUTTONS_NONE, false);
    window->set_title("ページからのメッセージ");
    window->set_secondary_text(
        leave ? "入力した内容は保存されない可能性があります。" : Origin(view) + " からのメッセージです。");
    // For a view outside any window this returns the topmost widget, not a window, hence the check
    // before the cast.
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    if (gtk_widget_is_toplevel(top) && GTK_IS_WINDOW(top))
      gtk_window_set_transient_for(GTK_WINDOW(window->gobj()), GTK_WINDOW(top));

    entry = nullptr;
    if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
      entry = Gtk::make_managed<Gtk::Entry>();
      entry->set_text(Shorten(Str(webkit_script_dialog_prompt_get_default_text(dialog))));
      entry->set_activates_default(true);
      window->get_message_area()->pack_start(*entry, Gtk::PACK_SHRINK);
    }
    silence = nullptr;
    // The page's first question comes without the box; it appears from the second on.
    if (shown > 0) {
      silence = Gtk::make_managed<Gtk::CheckButton>("このページからのダイアログをこれ以上表示しない");
      window->get_message_area()->pack_start(*silence, Gtk::PACK_SHRINK);
    }
    if (type == WEBKIT_SCRIPT_DIALOG_ALERT) {
      window->add_button("OK", Gtk::RESPONSE_OK);
    } else {
      window->add_button(leave ? "このページに留まる" : "キャンセル", Gtk::RESPONSE_CANCEL);
      window->add_button(leave ? "このページを離れる" : "OK", Gtk::RESPONSE_OK);
    }
    window->set_default_response(Gtk::RESPONSE_OK);
    window->signal_response().connect([this](int response) { Answer(response); });
    window->show_all();
    window->present();

    ++shown;
    // The reference is what lets the answer come after the signal handler has returned.
    pending = HeldDialog(webkit_script_dialog_ref(dialog));
  }

  void Answer(int response) {
    // Taking the question out of pending first makes a further response, or a Dismiss with nothing
    // open, end here.
    if (!pending) return;
    HeldDialog held = std::move(pending);
    WebKitScriptDialog* dialog = held.get();
    // Closing the window by its frame gives another response than OK and so counts as cancelling.
    bool ok = response == Gtk::RESPONSE_OK;
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
      case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
        webkit_script_dialog_confirm_set_confirmed(dialog, ok);
        break;
      case WEBKIT_SCRIPT_DIALOG_PROMPT:
        // Without a text set, the page's prompt returns null, which differs from an empty text
        // confirmed with OK.
        if (ok && entry) webkit_script_dialog_prompt_set_text(dialog, entry->get_text().c_str());
        break;
      default:
        break;
    }
    if (silence && silence->get_active()) silenced = true;
    // The window goes after its own signal has returned.
    if (window) {
      window->hide();
      // This runs inside the window's own response signal, so deleting it here would destroy the
      // object still emitting. The idle callback owns it from now on, and window is free for the
      // next question.
      auto* done = window.release();
      Glib::signal_idle().connect_once([done] { delete done; });
    }
    entry = nullptr;
    silence = nullptr;
    // held goes last: closing gives the page its answer.
  }
};

ScriptDialogs::ScriptDialogs(WebKitWebView* view) : impl_(std::make_unique<Impl>()) {
  impl_->view = view;
  g_signal_connect(view, "script-dialog", G_CALLBACK(&Impl::OnScriptDialog), impl_.get());
}

ScriptDialogs::~ScriptDialogs() {
  // Disconnecting first keeps a new question from reaching an Impl about to go. The view must
  // still be alive here.
  g_signal_handlers_disconnect_by_data(impl_->view, impl_.get());
  Dismiss();
}

bool ScriptDialogs::Open() const { return impl_->pending != nullptr; }

bool ScriptDialogs::Silenced() const { return impl_->silenced; }

// Leaves a question that is still open as it is; Dismiss is what closes one.
void ScriptDialogs::NewPage() {
  impl_->shown = 0;
  impl_->silenced = false;
}

// Cancelling a leave-page question keeps the user on the page.
void ScriptDialogs::Dismiss() { impl_->Answer(Gtk::RESPONSE_CANCEL); }

}  // namespace vellor
