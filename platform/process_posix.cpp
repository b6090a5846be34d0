#include "platform/process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>

extern char** environ;

namespace Platform {
namespace {

// Owns the spawn attributes and file actions for one call.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawnattr_init(&attributes_);
    posix_spawn_file_actions_init(&actions_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  int Prepare(const std::string& workingDirectory) {
    sigset_t none;
    sigemptyset(&none);
    // Ignored signals stay ignored across exec; the started program gets
    // the defaults back, SIGCHLD included (ignored here, see below).
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGCHLD, SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT}) {
      sigaddset(&defaults, signal);
    }
    int rc = posix_spawnattr_setflags(
        &attributes_, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    if (rc == 0) rc = posix_spawnattr_setsigdefault(&attributes_, &defaults);
    if (rc == 0) rc = posix_spawnattr_setsigmask(&attributes_, &none);
    if (rc == 0 && !workingDirectory.empty()) {
      rc = posix_spawn_file_actions_addchdir_np(&actions_, workingDirectory.c_str());
    }
    return rc;
  }

  const posix_spawnattr_t* Attributes() const { return &attributes_; }
  const posix_spawn_file_actions_t* Actions() const { return &actions_; }

 private:
  posix_spawnattr_t attributes_;
  posix_spawn_file_actions_t actions_;
};

// The updater never waits for what it starts: with SIGCHLD ignored the
// kernel discards the exit status, so no zombie remains even while the
// updater is still running.
void LetKernelReapChildren() {
  struct sigaction action = {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(SIGCHLD, &action, nullptr);
}

std::string WithSlashes(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// The working directory is entered before the program is looked up, so a
// relative program path is made absolute against the caller's directory.
std::string ProgramPath(const std::string& path, const std::string& workingDirectory) {
  std::string program = WithSlashes(path);
  if (program.empty() || program[0] == '/' || workingDirectory.empty()) return program;
  char current[4096];
  if (getcwd(current, sizeof current) == nullptr) return program;
  return std::string(current) + "/" + program;
}

}  // namespace

bool SpawnDetached(const std::string& path, const std::vector<std::string>& arguments,
                   const std::string& workingDirectory, int* error) {
  const std::string program = ProgramPath(path, workingDirectory);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  SpawnSetup setup;
  int rc = setup.Prepare(WithSlashes(workingDirectory));
  if (rc == 0) {
    LetKernelReapChildren();
    pid_t child = 0;
    rc = posix_spawn(&child, program.c_str(), setup.Actions(), setup.Attributes(), argv.data(),
                     environ);
  }
  if (error != nullptr) *error = rc;
  return rc == 0;
}

uint32_t GetEffectiveUserId() { return ::geteuid(); }

bool GetExecutablePath(std::string* path) {
  char buffer[4096];
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  // A full buffer may be a cut path.
  if (length <= 0 || size_t(length) >= sizeof buffer) return false;
  path->assign(buffer, size_t(length));
  return true;
}

}  // namespace Platform
