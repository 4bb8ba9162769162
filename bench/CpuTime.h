#pragma once
// CPU time of this process and of a program run to its end: what the benchmarks that compare us with
// ffmpeg measure on both sides. Header only.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace melno::bench {

inline double Seconds(const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; }

// User and system seconds this process has used so far.
inline double SelfCpu() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

// Runs `argv` (argv[0] found on PATH) to its end and returns the user and system seconds it used;
// -1 when it could not run or did not exit with 0.
inline double ChildCpu(const std::vector<std::string>& argv) {
  std::vector<char*> words;
  for (const std::string& word : argv) words.push_back(const_cast<char*>(word.c_str()));
  words.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    execvp(words[0], words.data());
    _exit(127);
  }
  if (pid < 0) return -1;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

}  // namespace melno::bench
