// Crash and concurrency checks of the settings store against real processes.
//
//   settings_stress kill --writer PATH [--kills N] [--max-delay-us US] [--seed S]
//     Starts settings_writer again and again and kills it with SIGKILL at a
//     random moment; after every kill the file must be one whole save.
//   settings_stress concurrent --writer PATH [--saves N]
//     Two writers save N rounds each at once while this process keeps
//     reading the file; no read may see a mix of saves or a lost update.
//
// Prints its figures on one line and exits 0 only when there was no failure.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Saves.h"

namespace fs = std::filesystem;
using namespace vellor::stress;

namespace {

// A started child. Nothing here cleans up by itself: whoever calls Start must wait for pid and
// close ready_fd.
struct Writer {
  pid_t pid = -1;
  int ready_fd = -1;  // the writer's stdout
};

// Starts the writer with its stdout on a pipe; with gate_fd its stdin is that
// pipe's read end, else /dev/null.
Writer Start(const std::string& program, const fs::path& root, int writer, long long saves, int gate_fd) {
  int out[2];
  // Close-on-exec keeps stray pipe ends out of the writer, while the copies made by dup2 lose the
  // flag and stay open as its stdin and stdout.
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  // The death signal is kept across execv, so a writer told to run until killed does not outlive
  // this process. Exit status 127 means that execv itself failed.
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::dup2(out[1], STDOUT_FILENO);
    int in = gate_fd >= 0 ? gate_fd : ::open("/dev/null", O_RDONLY);
    ::dup2(in, STDIN_FILENO);
    // These strings need names because args holds only pointers into them, which must stay valid
    // until execv.
    std::string id = std::to_string(writer), count = std::to_string(saves);
    std::vector<const char*> args = {program.c_str(), "--root", root.c_str(), "--writer", id.c_str(),
                                     "--saves", count.c_str()};
    if (gate_fd >= 0) args.push_back("--gate");
    args.push_back(nullptr);
    ::execv(program.c_str(), const_cast<char* const*>(args.data()));
    ::_exit(127);
  }
  ::close(out[1]);
  // With the parent's write end closed, the writer holds the last one, so its death shows up as
  // end of file on out[0].
  return {pid, out[0]};
}

// Waits for the writer's ready byte; false when it died first or hangs.
bool WaitReady(const Writer& w) {
  // poll also returns 1 when the other end is closed. The read then gets 0 bytes, which tells a
  // dead writer from a ready one; a silent writer is given up after 30 seconds.
  pollfd p{w.ready_fd, POLLIN, 0};
  char byte;
  return ::poll(&p, 1, 30000) == 1 && ::read(w.ready_fd, &byte, 1) == 1;
}

// The code or signal number has a meaning only after the matching test, so a status is asked first
// how the process ended: exit code 3 gives "exit 3".
std::string Describe(int status) {
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return std::string("signal ") + ::strsignal(WTERMSIG(status));
  return "status " + std::to_string(status);
}

// nullopt when the file is missing.
std::optional<std::string> ReadFile(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<std::size_t>(got));
  ::close(fd);
  return bytes;
}

// The mask drops the file type bits. A failed stat gives 0, which matches neither of the modes
// CheckModes expects.
mode_t ModeOf(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

class Failures {
 public:
  void Add(const std::string& what) {
    // Failures after the tenth are still counted but no longer printed.
    if (++count_ <= 10) std::cerr << "FAILURE: " << what << "\n";
  }
  int count() const { return count_; }

 private:
  int count_ = 0;
};

struct Options {
  std::string mode;
  std::string writer;
  long long kills = 500;
  // Must be above 0 for the concurrent mode: settings_writer takes 0 as no limit, and
  // RunConcurrent waits for both writers to end.
  long long saves = 500;
  long long max_delay_us = 8000;
  // Differs from run to run unless --seed is given. RunKills prints it, so the same row of delays
  // can be drawn again.
  unsigned long long seed = std::random_device{}();
};

// The newest save of each kind seen so far: files only ever move forward.
struct Progress {
  explicit Progress(int writers) : favorites(writers, 0), geometry(writers, 0), progress(writers, 0) {}
  std::vector<long long> favorites, geometry, progress;
  bool had_favorites = false;

  // Call this only with a snapshot that ReadSnapshot accepted for the same number of writers,
  // since the writer numbers are used as indexes unchecked.
  std::string Advance(const Snapshot& s) {
    if (had_favorites && !s.favorites) return "the favorites vanished";
    had_favorites = had_favorites || s.favorites.has_value();
    auto forward = [](std::vector<long long>& last, int writer, long long now, const char* what) -> std::string {
      // The same generation may be seen many times, so only a smaller one is an error. Each writer
      // has its own mark: favorites 3 of writer 1 after favorites 9 of writer 0 is fine.
      if (now < last[writer])
        return std::string(what) + " of writer " + std::to_string(writer) + " went back from " +
               std::to_string(last[writer]) + " to " + std::to_string(now);
      last[writer] = now;
      return "";
    };
    std::string error;
    if (s.favorites) error = forward(favorites, s.favorites->writer, s.favorites->generation, "favorites");
    if (error.empty() && s.geometry) error = forward(geometry, s.geometry->writer, s.geometry->generation, "geometry");
    // Progress that vanished from the file reads as 0 and so is caught here as going back, say
    // from 4 to 0.
    for (int w = 0; error.empty() && w < static_cast<int>(s.progress.size()); ++w)
      error = forward(progress, w, s.progress[w], "progress");
    return error;
  }
};

void CheckModes(const fs::path& folder, Failures& failures) {
  if (ModeOf(folder) != 0700) failures.Add("folder mode " + std::to_string(ModeOf(folder)));
  for (const char* name : {"settings.json", "settings.json.bak"}) {
    const fs::path file = folder / name;
    if (fs::exists(file) && ModeOf(file) != 0600) failures.Add(std::string(name) + " mode is not 0600");
  }
}

// All rounds share one root, so each new writer goes on from the progress the killed one had
// stored, and the generations must keep rising over the whole run.
int RunKills(const Options& o, const fs::path& root) {
  const fs::path folder = root / kApplication;
  std::mt19937_64 random(o.seed);
  std::uniform_int_distribution<long long> delay(0, o.max_delay_us);
  Failures failures;
  Progress seen(1);
  long long checked = 0, inside_write = 0;

  for (long long k = 0; k < o.kills; ++k) {
    Writer w = Start(o.writer, root, 0, 0, -1);
    const bool ready = WaitReady(w);
    // The delay starts at the ready byte, so that the kill falls among the saves and not in the
    // program's start.
    if (ready) std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    ::kill(w.pid, SIGKILL);
    // Waiting for the end comes before any reading, so the files can no longer change under the
    // checks.
    int status = 0;
    ::waitpid(w.pid, &status, 0);
    ::close(w.ready_fd);
    // SIGKILL does not alter the status of a process that has already ended, so any other status
    // means the writer stopped on its own.
    if (!ready || !WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL) {
      failures.Add("writer ended by itself: " + Describe(status));
      continue;
    }

    // Holds the first file that reads well. The order of names matters: the backup stands in when
    // settings.json gives no good snapshot, and otherwise is only compared with it.
    std::optional<Snapshot> data;
    for (const char* name : {"settings.json", "settings.json.bak"}) {
      auto bytes = ReadFile(folder / name);
      if (!bytes) continue;
      ++checked;
      Snapshot snapshot;
      std::string error = ReadSnapshot(*bytes, 1, snapshot);
      if (!error.empty()) {
        failures.Add(std::string(name) + " after kill " + std::to_string(k) + ": " + error);
      } else if (!data) {
        data = snapshot;
        error = seen.Advance(snapshot);
        if (!error.empty()) failures.Add("after kill " + std::to_string(k) + ": " + error);
      } else if (snapshot.progress[0] > data->progress[0]) {
        failures.Add("the backup is newer than the file after kill " + std::to_string(k));
      }
    }
    if (!data && seen.had_favorites) failures.Add("settings.json missing after kill " + std::to_string(k));
    if (fs::exists(folder)) {
      CheckModes(folder, failures);
      int temporaries = 0;
      for (const auto& entry : fs::directory_iterator(folder))
        temporaries += entry.path().filename().string().rfind("settings.json.tmp-", 0) == 0;
      // One leftover is allowed, as a kill may strike while a temporary file exists. Two mean that
      // leftovers stay from kill to kill.
      if (temporaries > 1) failures.Add("temporary files pile up: " + std::to_string(temporaries));
      inside_write += temporaries > 0;
    }
  }
  std::cout << "settings store under SIGKILL: " << o.kills << " kills, " << checked << " files checked, "
            << inside_write << " kills inside a write, " << seen.progress[0] << " rounds saved, seed "
            << o.seed << ", failures: " << failures.count() << std::endl;
  return failures.count();
}

int RunConcurrent(const Options& o, const fs::path& root) {
  const fs::path folder = root / kApplication;
  Failures failures;
  Progress seen(2);
  // The writers block on the read end until its last write end is closed. Their own copies go at
  // execv, so the single close below releases both at nearly the same moment.
  int gate[2];
  if (::pipe2(gate, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::vector<Writer> writers;
  for (int id = 0; id < 2; ++id) writers.push_back(Start(o.writer, root, id, o.saves, gate[0]));
  ::close(gate[0]);
  for (const Writer& w : writers) {
    if (!WaitReady(w)) failures.Add("a writer did not start");
  }
  ::close(gate[1]);  // both go

  long long reads = 0, switches = 0;
  long long owned[2] = {0, 0};
  int last_owner = -1;
  std::vector<int> status(writers.size(), 0);
  std::vector<bool> ended(writers.size(), false);
  // Each pass first collects ended writers and then reads the file, so one more read follows the
  // end of the last writer.
  for (std::size_t running = writers.size(); running > 0;) {
    for (std::size_t i = 0; i < writers.size(); ++i) {
      // WNOHANG makes waitpid return 0 while the writer still runs. A writer already collected
      // must not be asked for again, as its pid is no longer a child.
      if (!ended[i] && ::waitpid(writers[i].pid, &status[i], WNOHANG) == writers[i].pid) {
        ended[i] = true;
        --running;
      }
    }
    auto bytes = ReadFile(folder / "settings.json");
    if (!bytes) {
      // Before the first favorites are seen, a missing file is normal.
      if (seen.had_favorites) failures.Add("settings.json disappeared during the run");
      continue;
    }
    ++reads;
    Snapshot snapshot;
    std::string error = ReadSnapshot(*bytes, 2, snapshot);
    if (error.empty()) error = seen.Advance(snapshot);
    if (!error.empty()) {
      failures.Add("read " + std::to_string(reads) + ": " + error);
      continue;
    }
    if (snapshot.favorites) {
      int owner = snapshot.favorites->writer;
      ++owned[owner];
      // The first owner is no switch: owners 0, 0, 1, 0 count as two.
      switches += last_owner != -1 && owner != last_owner;
      last_owner = owner;
    }
  }
  for (std::size_t i = 0; i < writers.size(); ++i) {
    ::close(writers[i].ready_fd);
    if (!WIFEXITED(status[i]) || WEXITSTATUS(status[i]) != 0)
      failures.Add("writer " + std::to_string(i) + " failed: " + Describe(status[i]));
  }

  // Nothing either wrote may be missing at the end.
  Snapshot last;
  auto bytes = ReadFile(folder / "settings.json");
  std::string error = bytes ? ReadSnapshot(*bytes, 2, last) : "no settings.json at the end";
  if (!error.empty()) {
    failures.Add("final file: " + error);
  } else {
    for (int w = 0; w < 2; ++w) {
      // The root starts empty, so each writer begins at generation 1 and with 500 saves ends at
      // progress 500.
      if (last.progress[w] != o.saves)
        failures.Add("writer " + std::to_string(w) + " progress is " + std::to_string(last.progress[w]));
    }
    // Either writer may have saved last, so only the generation is compared, not the writer.
    if (!last.favorites || last.favorites->generation != o.saves) failures.Add("final favorites are not a last save");
    if (!last.geometry || last.geometry->generation != o.saves) failures.Add("final geometry is not a last save");
  }
  CheckModes(folder, failures);
  std::cout << "settings store with two writers: 2 x " << o.saves << " favorites saves and geometry writes, "
            << reads << " reads checked (favorites of writer 0: " << owned[0] << ", of writer 1: " << owned[1]
            << ", " << switches << " switches), failures: " << failures.count() << std::endl;
  return failures.count();
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (argc > 1) o.mode = argv[1];
  // Options come as pairs of name and value, hence the step of two.
  for (int i = 2; i + 1 < argc; i += 2) {
    std::string arg = argv[i];
    const char* value = argv[i + 1];
    if (arg == "--writer") {
      o.writer = value;
    } else if (arg == "--kills") {
      o.kills = std::atoll(value);
    } else if (arg == "--saves") {
      o.saves = std::atoll(value);
    } else if (arg == "--max-delay-us") {
      o.max_delay_us = std::atoll(value);
    } else if (arg == "--seed") {
      o.seed = std::strtoull(value, nullptr, 10);
    } else {
      std::cerr << "settings_stress: unknown argument " << arg << "\n";
      return 64;
    }
  }
  if ((o.mode != "kill" && o.mode != "concurrent") || o.writer.empty()) {
    std::cerr << "usage: settings_stress kill|concurrent --writer PATH [--kills N] [--saves N] "
                 "[--max-delay-us US] [--seed S]\n";
    return 64;
  }

  // mkdtemp writes the name it chose over the six X in place, so afterwards pattern is the path of
  // the new folder.
  std::string pattern = (fs::temp_directory_path() / "vellor-stress-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path root = pattern;
  int failures = 0;
  try {
    failures = o.mode == "kill" ? RunKills(o, root) : RunConcurrent(o, root);
  } catch (const std::exception& e) {
    // An exception counts as a failure, so the folder is kept in this case too.
    std::cerr << "settings_stress: " << e.what() << "\n";
    failures = 1;
  }
  // What failed stays for a look.
  if (failures == 0) {
    fs::remove_all(root);
  } else {
    std::cerr << "files kept in " << root << "\n";
  }
  // The count itself would not do as exit status, which keeps only eight bits: 256 failures would
  // look like 0.
  return failures == 0 ? 0 : 1;
}
