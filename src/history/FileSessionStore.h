#pragma once

#include <glib.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "history/SessionStore.h"
#include "history/Worker.h"

namespace vellor {

// The session file itself, read and written on the store's worker only:
// what the previous run left there, and each save. Whatever goes wrong with
// it is told once each through `tell`.
class SessionFile {
 public:
  SessionFile(std::filesystem::path folder, std::function<void(HistoryNotice)> tell);

  std::filesystem::path path() const;
  // The previous run as the file told it, read the first time it is asked.
  const PreviousRun& Previous();
  // False when it could not be written.
  bool Write(const Session& session, bool clean);
  // The tabs of an earlier run that did not end normally are not kept on.
  void ForgetEarlier();

 private:
  void Tell(HistoryNotice notice);

  std::filesystem::path folder_;
  std::function<void(HistoryNotice)> tell_;
  std::optional<PreviousRun> previous_;
  std::vector<SessionWindow> earlier_;
  bool told_damaged_ = false, told_unwritable_ = false;
};

// The session in <data_folder>/session.json (0600, the folder 0700), JSON:
//   {"format": 1, "clean": false,
//    "windows": [{"current": 0, "tabs": [{"url": ..., "title": ..., "state": <base64>}]}],
//    "earlier": [windows of an earlier run that did not end normally, not yet restored]}
// Each save writes session.json.tmp, syncs it and renames it over the file,
// so a crash or power cut leaves the old file or the new one, never half of
// one. A file that cannot be read as a session is kept aside as
// session.json.corrupt-<time> and told once.
class FileSessionStore : public SessionStore {
 public:
  static constexpr char kFileName[] = "session.json";
  // With the windows read at most every 400 ms, a change is on disk within a
  // second.
  static constexpr guint kSaveDelayMs = 500;

  explicit FileSessionStore(std::filesystem::path data_folder);
  // Waits for the save under way, if any.
  ~FileSessionStore() override;

  void LoadPrevious(std::function<void(PreviousRun)> reply) override;
  void Changed(Session session) override;
  void MarkClean() override;
  void ForgetPrevious() override;
  void SetNoticeHandler(std::function<void(const HistoryNotice&)> handler) override;

  std::filesystem::path file() const { return file_.path(); }
  // Test hook: how long a change waits for more before it is saved.
  void set_save_delay(guint ms) { save_delay_ms_ = ms; }
  // Test hook: called on the main context after each save that was written.
  void set_saved_handler(std::function<void()> fn) { saved_handler_ = std::move(fn); }

  // The file's text for a session, and back (nullopt: not a session file).
  static std::string Encode(const Session& session, bool clean, const std::vector<SessionWindow>& earlier = {});
  static std::optional<PreviousRun> Decode(const std::string& text);

 private:
  void Save(const Session& session, bool clean);  // worker
  void ScheduleSave();
  void StopTimer();

  SessionFile file_;                                          // worker
  std::function<void(const HistoryNotice&)> notice_handler_;  // main
  std::function<void()> saved_handler_;                       // main
  std::optional<Session> unsaved_;                            // main
  Session last_;                                              // main
  guint save_delay_ms_ = kSaveDelayMs;                        // main
  GSource* timer_ = nullptr;                                  // main
  ReplyTarget main_;
  Worker worker_;
};

}  // namespace vellor
