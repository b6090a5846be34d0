// halcyon-crashstates [--full] [--states N] [--broken VARIANT] [--keep]
//
// Records every call a three-patch update makes to its folder (through the
// file-system seam, on real files), builds from that trace every state a
// crash may leave on the disk (see crash_states.h for the persistence model),
// writes each state back to the folder and resumes it with the real
// halcyon-updater and the same argument block. Each resume must end at the
// newest version byte for byte (permissions too), with the version file and
// the patch list right and nothing else left beside them: no temporary file,
// no applied patch file, no record, no marker.
//
// By default a spread sample of the distinct states is resumed (--states,
// default 150); --full resumes every one. --broken VARIANT resumes the
// states of a deliberately broken updater, made by taking a flush out of the
// trace: "version-unflushed" (the version file renamed into place without its
// fsync) or "rename-before-flush" (a batch's renames without the volume flush
// before them). --faults makes every write, create and rename of the update
// fail in turn with ENOSPC, then with EIO: each run must fail cleanly and the
// next one finish. Prints the counts and the time; exits 1 on any failure.
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/win_halcyon_updater_app.h"
#include "platform/file_system.h"
#include "platform/ui/console_view.h"
#include "tests/program.h"
#include "tools/crashstates/crash_states.h"
#include "tools/crashstates/failing_file_system.h"
#include "tools/crashstates/recording_file_system.h"
#include "tools/crashstates/releases.h"

namespace CrashStates {
namespace {

namespace fs = std::filesystem;

const std::string kBin = HALCYON_BIN_DIR;
constexpr int kResumeTimeoutMs = 120000;

struct Options {
  bool full = false;
  size_t states = 150;
  std::string broken;
  bool keep = false;
  bool faults = false;
};

// Bytes for a report: "\0" for a zero, at most 60 of them.
std::string Quoted(const std::string& bytes) {
  std::string text = "\"";
  for (size_t i = 0; i < bytes.size() && i < 60; ++i) {
    text += bytes[i] == '\0'   ? std::string("\\0")
            : bytes[i] == '\r' ? "\\r"
            : bytes[i] == '\n' ? "\\n"
                               : std::string(1, bytes[i]);
  }
  return text + (bytes.size() > 60 ? "...\"" : "\"");
}

// Takes out of the trace the flush a broken updater would not make.
bool Break(const std::string& variant, Trace* trace) {
  std::vector<Operation>& ops = trace->operations;
  std::unordered_set<int> versionReplacements;
  for (const Operation& op : ops) {
    if (op.kind == Operation::kCreate && op.path == "version.txt.tmp") {
      versionReplacements.insert(op.file);
    }
  }
  size_t removed = 0;
  for (size_t i = 0; i < ops.size();) {
    const bool drop = (variant == "version-unflushed" && ops[i].kind == Operation::kSyncFile &&
                       versionReplacements.contains(ops[i].file)) ||
                      (variant == "rename-before-flush" && ops[i].kind == Operation::kSyncVolume &&
                       i + 1 < ops.size() && ops[i + 1].kind == Operation::kRename);
    if (drop) {
      ops.erase(ops.begin() + static_cast<std::ptrdiff_t>(i));
      ++removed;
    } else {
      ++i;
    }
  }
  std::fprintf(stderr, "crashstates: broken variant %s: %zu flushes taken out of the trace\n",
               variant.c_str(), removed);
  return removed > 0;
}

class Run {
 public:
  Run(const Options& options, const std::string& work)
      : options_(options), work_(work), root_(work + "/run") {}

  int Main() {
    const auto started = std::chrono::steady_clock::now();
    if (!Prepare()) return 2;
    Trace trace;
    if (options_.faults) return Faults(started);
    if (!Record(&trace)) return 2;
    if (!options_.broken.empty() && !Break(options_.broken, &trace)) return 2;

    size_t metadata = 0, writes = 0, flushes = 0;
    for (const Operation& op : trace.operations) {
      metadata += op.IsMetadata();
      writes += op.kind == Operation::kWrite;
      flushes += op.kind == Operation::kSyncFile || op.kind == Operation::kSyncFolder ||
                 op.kind == Operation::kSyncVolume;
    }
    std::fprintf(stderr,
                 "crashstates: %zu operations traced (%zu metadata, %zu writes, %zu flushes)\n",
                 trace.operations.size(), metadata, writes, flushes);

    CrashStateBuilder builder(trace);
    const std::vector<CrashPoint> points = builder.Points();
    std::unordered_set<std::string> seen;
    std::vector<CrashPoint> distinct;
    for (const CrashPoint& point : points) {
      if (seen.insert(Fingerprint(builder.Build(point))).second) distinct.push_back(point);
    }
    seen.clear();
    std::vector<CrashPoint> chosen;
    if (options_.full || distinct.size() <= options_.states) {
      chosen = distinct;
    } else {
      // Evenly spread over the trace, the first and the last state included.
      for (size_t i = 0; i < options_.states; ++i) {
        chosen.push_back(distinct[i * (distinct.size() - 1) / (options_.states - 1)]);
      }
    }
    std::fprintf(stderr, "crashstates: %zu crash states generated, %zu distinct, resuming %zu%s\n",
                 points.size(), distinct.size(), chosen.size(),
                 chosen.size() < distinct.size() ? " (a spread sample; --full resumes all)" : "");
    std::fflush(stderr);

    size_t failures = 0;
    for (const CrashPoint& point : chosen) {
      const std::string problem = Resume(builder.Build(point));
      if (problem.empty()) continue;
      if (++failures <= 10) {
        const std::string at = point.operations > 0
                                   ? Describe(trace.operations[point.operations - 1])
                                   : std::string("the start");
        std::fprintf(stderr, "crashstates: FAILED: crash %s (last: %s): %s\n",
                     Describe(point).c_str(), at.c_str(), problem.c_str());
      }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::fprintf(stderr, "crashstates: %zu states checked, %zu failed, %.1f s\n", chosen.size(),
                 failures, seconds);
    return failures == 0 ? 0 : 1;
  }

 private:
  std::string Path(const std::string& name) const { return work_ + "/" + name; }

  bool Fail(const std::string& what) {
    std::fprintf(stderr, "crashstates: %s\n", what.c_str());
    return false;
  }

  // The releases, their patches and the block; the folder the update runs in
  // at its start (version 0, every patch listed).
  bool Prepare() {
    for (const char* folder : {"locks", "logs", "documents", "registry"}) {
      fs::create_directories(Path(folder));
    }
    for (int v = 0; v <= kVersions; ++v) {
      if (!WriteImage(Release(v), Path("v" + std::to_string(v))))
        return Fail("cannot write a release");
    }
    start_ = Release(0);
    Image wrapped;
    for (const std::string& folder : start_.folders) wrapped.folders.insert("install/" + folder);
    wrapped.folders.insert("install");
    wrapped.files = start_.files;
    for (const auto& [name, file] : start_.names) wrapped.names["install/" + name] = file;
    std::string list;
    for (int v = 1; v <= kVersions; ++v) {
      const std::string patch = Path("v" + std::to_string(v) + ".patch");
      if (Testing::Run({kBin + "/diravor", "create", "--from", Path("v" + std::to_string(v - 1)),
                        Path("v" + std::to_string(v)), patch},
                       {}, Path("logs/create")) != 0) {
        return Fail("diravor create failed: " + Testing::ReadFile(Path("logs/create.err")));
      }
      const int id = 1000 + v;
      wrapped.names["v" + std::to_string(v) + ".patch"] = id;
      wrapped.files[id] = FileData{Testing::ReadFile(patch), 0644};
      list += root_ + "/v" + std::to_string(v) + ".patch\r\n";
    }
    wrapped.names["patches.txt"] = 2000;
    wrapped.files[2000] = FileData{list, 0644};
    wrapped.names["version.txt"] = 2001;
    wrapped.files[2001] = FileData{"0", 0644};
    initial_ = wrapped;
    newest_ = Release(kVersions);
    for (int v = 0; v <= kVersions; ++v) releases_.push_back(Release(v));
    block_ = Testing::EncodeArgumentBlock(
        {"Repository=crashstates", "InstallDir=" + root_ + "/install",
         "PatchList=" + root_ + "/patches.txt", "VersionFile=" + root_ + "/version.txt",
         "StoreDir=" + root_ + "/store", "RebootModule=" + kBin + "/halcyon-echo-module",
         "RebootArgs=SESSION_ID crash"},
        Path("logs/argblock"));
    if (block_.empty()) return Fail("argblock encode failed");
    for (const auto& [name, value] : Testing::UpdaterEnvironment(work_)) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    return true;
  }

  // The update, run in this process with `installed` as the file system;
  // what it showed on its screen.
  std::string RunHere(Platform::FileSystem& installed) {
    Platform::ScopedFileSystem scope(installed);
    // The updater's screen and its patch log (standard output) go to logs;
    // this program reports on standard error.
    Platform::FileSystem& disk = Platform::GetDefaultFileSystem();
    Platform::FileHandle screen;
    if (disk.Open(Path("logs/here-screen.txt").c_str(),
                  Platform::kOpenWrite | Platform::kOpenCreate | Platform::kOpenTruncate,
                  &screen) != 0 ||
        !std::freopen(Path("logs/here-log.txt").c_str(), "w", stdout)) {
      return "cannot open the logs of a run in this process";
    }
    {
      App::WinHalcyonUpdaterApp app(
          [screen] { return std::make_unique<Platform::Ui::ConsoleView>(screen); });
      app.Run(Dorn::Misc::Utf8String(block_.c_str()));
    }
    std::fflush(stdout);
    disk.Close(screen);
    // The updater leaves the programs it starts to the kernel; this program
    // waits for each updater it starts.
    signal(SIGCHLD, SIG_DFL);
    return Testing::ReadFile(Path("logs/here-screen.txt"));
  }

  // The update, run in this process with the recorder installed; its own
  // end must pass the same check as every resume.
  bool Record(Trace* trace) {
    fs::remove_all(root_);
    if (!WriteImage(initial_, root_)) return Fail("cannot write the first state");
    RecordingFileSystem recorder(Platform::GetDefaultFileSystem(), root_);
    const std::string screen = RunHere(recorder);
    if (!recorder.Ok()) return Fail("the recorder lost track of the update's files");
    *trace = recorder.TakeTrace();
    const std::string problem = Check(0, screen);
    if (!problem.empty()) return Fail("the recorded update itself did not finish: " + problem);
    return true;
  }

  // Every write, create and rename of the update fails in turn, with ENOSPC
  // and then with EIO. Each run must end cleanly: an error report (or a
  // finished update), every install file as one of the versions has it,
  // never torn, no temporary file; then the same update without the fault
  // must finish.
  int Faults(const std::chrono::steady_clock::time_point& started) {
    size_t runs = 0;
    size_t failures = 0;
    for (int error : {ENOSPC, EIO}) {
      for (size_t n = 0;; ++n) {
        fs::remove_all(root_);
        if (!WriteImage(initial_, root_)) return Fail("cannot write the first state"), 2;
        FailingFileSystem faults(Platform::GetDefaultFileSystem(), root_, n, error);
        const std::string screen = RunHere(faults);
        if (!faults.Hit()) break;
        ++runs;
        std::string problem = CheckFailedRun(screen);
        if (problem.empty()) {
          const std::string resumed = Resume(std::nullopt);
          if (!resumed.empty()) problem = "the run after it: " + resumed;
        }
        if (!problem.empty() && ++failures <= 10) {
          std::fprintf(stderr, "crashstates: FAILED: %s of call %zu (%s): %s\n",
                       error == ENOSPC ? "ENOSPC" : "EIO", n, faults.Failed().c_str(),
                       problem.c_str());
        }
      }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::fprintf(stderr, "crashstates: %zu failing calls swept, %zu failed, %.1f s\n", runs,
                 failures, seconds);
    return failures == 0 && runs > 0 ? 0 : 1;
  }

  std::string CheckFailedRun(const std::string& screen) {
    Image after;
    if (!ReadImage(root_, &after)) return "the folder holds something unreadable";
    for (const auto& [name, file] : after.names) {
      if (name.ends_with(".tmp") || name.ends_with(".tmp2")) return "temporary file left: " + name;
      if (name.rfind("install/", 0) != 0) continue;
      const std::string path = name.substr(8);
      bool known = false;
      for (const Image& release : releases_) {
        const auto found = release.names.find(path);
        known = known || (found != release.names.end() &&
                          release.files.at(found->second).bytes == after.files.at(file).bytes);
      }
      if (!known) return "torn or unknown file: " + name;
    }
    // A fault the update could step over must still have finished it.
    if (screen.find("Error") == std::string::npos) return Check(0, screen);
    return std::string();
  }

  // Resumes `state` (nothing: the folder as it is) with the real updater.
  std::string Resume(const std::optional<Image>& state) {
    if (state) {
      fs::remove_all(root_);
      if (!WriteImage(*state, root_)) return "cannot write the state";
    }
    Testing::Program updater({kBin + "/halcyon-updater", block_},
                             Testing::UpdaterEnvironment(work_), Path("logs/resume"));
    int status = -1;
    if (!updater.Start() || !updater.Wait(kResumeTimeoutMs, &status)) return "the updater hung";
    return Check(status, updater.Stderr());
  }

  std::string Check(int status, const std::string& screen) {
    if (status != 0) return "the updater exited with " + std::to_string(status);
    const size_t error = screen.find("Error");
    if (error != std::string::npos) {
      return "the updater reported " +
             screen.substr(error, screen.find_first_of("\r\n", error) - error);
    }
    Image after;
    if (!ReadImage(root_, &after)) return "the folder holds something unreadable";
    const std::string install = CompareImages(newest_, Subtree(after, "install"));
    if (!install.empty()) return "install: " + install;
    for (const auto& [name, file] : after.names) {
      if (name.rfind("install/", 0) == 0) continue;
      const std::string& bytes = after.files.at(file).bytes;
      if (name == "version.txt") {
        if (bytes != std::to_string(kVersions)) return "the version file holds " + Quoted(bytes);
      } else if (name == "patches.txt") {
        if (!bytes.empty()) return "the patch list holds " + Quoted(bytes);
      } else {
        return "left beside the install: " + name;
      }
    }
    if (!after.names.contains("version.txt")) return "the version file is gone";
    if (!after.names.contains("patches.txt")) return "the patch list is gone";
    for (const std::string& folder : after.folders) {
      if (folder != "install" && folder.rfind("install/", 0) != 0) return "left folder " + folder;
    }
    return std::string();
  }

  Options options_;
  std::string work_;
  std::string root_;
  std::string block_;
  Image start_;
  Image initial_;
  Image newest_;
  std::vector<Image> releases_;
};

}  // namespace
}  // namespace CrashStates

int main(int argc, char** argv) {
  CrashStates::Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--full") {
      options.full = true;
    } else if (arg == "--faults") {
      options.faults = true;
    } else if (arg == "--keep") {
      options.keep = true;
    } else if (arg == "--states" && i + 1 < argc) {
      options.states = std::strtoul(argv[++i], nullptr, 10);
    } else if (arg == "--broken" && i + 1 < argc) {
      options.broken = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: halcyon-crashstates [--full] [--states N] [--faults] [--broken "
                   "version-unflushed|rename-before-flush] [--keep]\n");
      return 2;
    }
  }
  if (options.states < 2) options.states = 2;
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/halcyon-crashstates.XXXXXX";
  if (!mkdtemp(pattern.data())) {
    std::perror("crashstates: mkdtemp");
    return 2;
  }
  const int result = CrashStates::Run(options, pattern).Main();
  if (options.keep || result == 2) {
    std::fprintf(stderr, "crashstates: working folder kept: %s\n", pattern.c_str());
  } else {
    std::filesystem::remove_all(pattern);
  }
  return result;
}
