#pragma once

// For tests of what another, unprivileged local user can do: the tests run
// as root (CI), so the other user is `nobody`, in a child process.

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

namespace Platform::Testing {

// Runs `body` in a child process as `nobody` and returns its result (0-255),
// or -1 when the child could not become `nobody` or did not end normally.
// The child only makes system calls and leaves with _exit: no test
// framework state is touched there.
inline int RunAsNobody(const std::function<int()>& body) {
  const struct passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) return -1;
  const uid_t uid = nobody->pw_uid;
  const gid_t gid = nobody->pw_gid;
  // An ignored SIGCHLD would reap the child before its status is read.
  struct sigaction previous;
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  ::sigaction(SIGCHLD, &fallback, &previous);
  const pid_t child = ::fork();
  if (child < 0) {
    ::sigaction(SIGCHLD, &previous, nullptr);
    return -1;
  }
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(255);
    ::_exit(body() & 0xFF);
  }
  int status = 0;
  pid_t waited;
  do {
    waited = ::waitpid(child, &status, 0);
  } while (waited < 0 && errno == EINTR);
  ::sigaction(SIGCHLD, &previous, nullptr);
  if (waited != child) return -1;
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 255) return -1;
  return WEXITSTATUS(status);
}

inline bool IsRoot() { return ::geteuid() == 0; }

}  // namespace Platform::Testing
