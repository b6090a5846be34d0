#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Testing {

// A program started as a user would: its own environment changes, standard
// input from /dev/null, standard output and error captured in files.
class Program {
 public:
  using Environment = std::map<std::string, std::optional<std::string>>;  // nothing: unset

  Program(std::vector<std::string> argv, Environment environment, std::string capturePrefix);
  ~Program();  // kills a program still running
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool Start();
  // True when the program ended within timeoutMs; *status is its exit code,
  // or 128 + the signal that ended it.
  bool Wait(int timeoutMs, int* status);
  bool Running();
  void Signal(int signal);
  int Id() const { return pid_; }  // the process id once started

  std::string Stdout() const;
  std::string Stderr() const;

 private:
  std::vector<std::string> argv_;
  Environment environment_;
  std::string capturePrefix_;
  int pid_ = -1;
  std::optional<int> status_;
};

// Starts, waits up to timeoutMs, and gives the exit code (-1 on a time-out,
// after which the program is killed).
int Run(const std::vector<std::string>& argv, const Program::Environment& environment,
        const std::string& capturePrefix, int timeoutMs = 120000);

// The argument block that `argblock encode` makes of KEY=VALUE pairs, as a
// launcher would pass it; empty when the tool failed.
std::string EncodeArgumentBlock(const std::vector<std::string>& pairs,
                                const std::string& capturePrefix);

// The environment of an updater kept inside `folder`: the console view; the
// lock files, registry, documents folder and the follow-on module's echo file
// below it; English messages; no display, preset answer or status file.
Program::Environment UpdaterEnvironment(const std::string& folder);

std::string ReadFile(const std::string& path);
// Waits up to timeoutMs for the file to exist.
bool WaitForFile(const std::string& path, int timeoutMs);

}  // namespace Testing
