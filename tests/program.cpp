/*
 * Starts test programs with fork and execve, polls them for their end and reads back their
 * captured output files; Run, EncodeArgumentBlock and the updater's environment build on one
 * Program. pid_ is set by Start, and status_ is filled the first time a poll reaps the child;
 * Running, Signal and the destructor check status_ so a reaped process is neither polled nor
 * signalled again.
 */
#include "tests/program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace Testing {

Program::Program(std::vector<std::string> argv, Environment environment, std::string capturePrefix)
    : argv_(std::move(argv)),
      environment_(std::move(environment)),
      capturePrefix_(std::move(capturePrefix)) {}

// Wait reaps the killed process so it does not remain a zombie; the 10 s bound keeps a stuck one
// from hanging the test.
Program::~Program() {
  if (Running()) {
    Signal(SIGKILL);
    int status;
    Wait(10000, &status);
  }
}

// Every string and pointer array is built before fork, so the child only opens files, duplicates
// descriptors and calls execve.
bool Program::Start() {
  std::map<std::string, std::string> merged;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const size_t eq = text.find('=');
    if (eq != std::string::npos) merged[text.substr(0, eq)] = text.substr(eq + 1);
  }
  // A variable given nullopt is removed even when inherited; one given a value replaces the
  // inherited value.
  for (const auto& [name, value] : environment_) {
    if (value) {
      merged[name] = *value;
    } else {
      merged.erase(name);
    }
  }
  // envText must outlive envp, whose pointers point into its strings.
  std::vector<std::string> envText;
  for (const auto& [name, value] : merged) envText.push_back(name + "=" + value);
  std::vector<char*> envp, argv;
  for (std::string& text : envText) envp.push_back(text.data());
  envp.push_back(nullptr);
  for (std::string& arg : argv_) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const std::string out = capturePrefix_ + ".out";
  const std::string err = capturePrefix_ + ".err";

  pid_ = fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // 126 means the capture files could not be opened and 127 that execve failed; both reach the
    // parent as ordinary exit codes.
    if (in < 0 || outFd < 0 || errFd < 0) _exit(126);
    dup2(in, 0);
    dup2(outFd, 1);
    dup2(errFd, 2);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  return true;
}

bool Program::Wait(int timeoutMs, int* status) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!status_) {
    int raw = 0;
    const pid_t done = waitpid(pid_, &raw, WNOHANG);
    if (done == pid_) {
      // A program killed by SIGKILL (9) reports 137.
      status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      break;
    }
    // Polls every 10 ms; a timeoutMs of 0 still polls at least once.
    if (done < 0 || std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  *status = *status_;
  return true;
}

bool Program::Running() {
  if (pid_ < 0 || status_) return false;
  int status;
  return !Wait(0, &status);
}

void Program::Signal(int signal) {
  // pid_ > 0 keeps kill from being called with -1, the value before Start or after a failed fork.
  if (pid_ > 0 && !status_) kill(pid_, signal);
}

std::string Program::Stdout() const { return ReadFile(capturePrefix_ + ".out"); }
std::string Program::Stderr() const { return ReadFile(capturePrefix_ + ".err"); }

int Run(const std::vector<std::string>& argv, const Program::Environment& environment,
        const std::string& capturePrefix, int timeoutMs) {
  Program program(argv, environment, capturePrefix);
  int status = -1;
  if (!program.Start() || !program.Wait(timeoutMs, &status)) return -1;
  return status;
}

std::string EncodeArgumentBlock(const std::vector<std::string>& pairs,
                                const std::string& capturePrefix) {
  std::vector<std::string> argv = {HALCYON_BIN_DIR "/argblock", "encode"};
  argv.insert(argv.end(), pairs.begin(), pairs.end());
  // Any nonzero or failed run gives the empty string that callers test for.
  if (Run(argv, {}, capturePrefix) != 0) return "";
  std::string block = ReadFile(capturePrefix + ".out");
  while (!block.empty() && block.back() == '\n') block.pop_back();
  return block;
}

Program::Environment UpdaterEnvironment(const std::string& folder) {
  return {{"HALCYON_UI", "console"},
          {"HALCYON_LOCK_DIR", folder + "/locks"},
          {"HALCYON_ECHO_FILE", folder + "/echo.txt"},
          {"HALCYON_ANSWER", std::nullopt},
          {"HALCYON_STATUS_FILE", std::nullopt},
          {"HALCYON_REGISTRY_ROOT", folder + "/registry"},
          {"XDG_DOCUMENTS_DIR", folder + "/documents"},
          {"LANG", "en_US.UTF-8"},
          {"LC_ALL", std::nullopt},
          {"LC_MESSAGES", std::nullopt},
          {"DISPLAY", std::nullopt},
          {"WAYLAND_DISPLAY", std::nullopt}};
}

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool WaitForFile(const std::string& path, int timeoutMs) {
  // Checks every 20 ms, about timeoutMs / 20 + 1 times, so a timeout of 0 still checks once.
  for (int waited = 0; waited <= timeoutMs; waited += 20) {
    if (access(path.c_str(), F_OK) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace Testing
