#pragma once
// A process with all its descendants, read from /proc: what the benchmarks that set a program with
// helper processes (web processes, nginx's workers) against a reference sum on each side. Header
// only.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace melno::bench {

inline std::string ProcText(int pid, const char* file) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The fields of /proc/PID/stat after the command's closing parenthesis (field 3, the state, first);
// empty when the process is gone.
inline std::vector<std::string> StatFields(int pid) {
  const std::string stat = ProcText(pid, "stat");
  const auto close = stat.rfind(')');
  std::vector<std::string> fields;
  if (close == std::string::npos) return fields;
  std::istringstream in(stat.substr(close + 1));
  for (std::string field; in >> field;) fields.push_back(field);
  return fields;
}

// `root` and every process below it, root first.
inline std::vector<int> ProcessTree(int root) {
  std::vector<std::pair<int, int>> parents;  // (pid, parent)
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator("/proc", error); !error && it != std::filesystem::directory_iterator();
       it.increment(error)) {
    const int pid = std::atoi(it->path().filename().c_str());
    if (pid <= 0) continue;
    const auto fields = StatFields(pid);
    if (fields.size() > 1) parents.emplace_back(pid, std::atoi(fields[1].c_str()));
  }
  std::vector<int> tree{root};
  for (std::size_t i = 0; i < tree.size(); ++i)
    for (const auto& [pid, parent] : parents)
      if (parent == tree[i]) tree.push_back(pid);
  return tree;
}

// User and system CPU seconds of one process, with those of its children it has waited for.
inline double CpuSeconds(int pid) {
  const auto fields = StatFields(pid);  // utime is field 14: index 11 here
  if (fields.size() < 15) return 0;
  double ticks = 0;
  for (std::size_t i = 11; i <= 14; ++i) ticks += std::atof(fields[i].c_str());
  return ticks / double(sysconf(_SC_CLK_TCK));
}

// CPU seconds of each process of a tree at one moment.
using CpuReading = std::map<int, double>;
inline CpuReading TreeCpu(int root) {
  CpuReading reading;
  for (int pid : ProcessTree(root)) reading[pid] = CpuSeconds(pid);
  return reading;
}
// CPU seconds the tree used between two readings: a process that came in between counts whole.
inline double CpuBetween(const CpuReading& before, const CpuReading& after) {
  double used = 0;
  for (const auto& [pid, seconds] : after) {
    const auto earlier = before.find(pid);
    used += seconds - (earlier == before.end() ? 0 : earlier->second);
  }
  return used;
}

// Memory of a process, in KiB from smaps_rollup: its proportional set size (shared pages divided
// among all processes that map them, other programs on the machine too) and its private pages
// (unique set size: what it alone holds).
struct Memory {
  long pss = 0;
  long uss = 0;
};
inline Memory MemoryKiB(int pid) {
  Memory memory;
  std::istringstream lines(ProcText(pid, "smaps_rollup"));
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("Pss:", 0) == 0)
      memory.pss = std::atol(line.c_str() + 4);
    else if (line.rfind("Private_Clean:", 0) == 0 || line.rfind("Private_Dirty:", 0) == 0)
      memory.uss += std::atol(line.c_str() + line.find(':') + 1);
  return memory;
}

// Summed memory of `root` and all its descendants.
inline Memory TreeMemoryKiB(int root) {
  Memory total;
  for (int pid : ProcessTree(root)) {
    const Memory memory = MemoryKiB(pid);
    total.pss += memory.pss;
    total.uss += memory.uss;
  }
  return total;
}
inline long TreePssKiB(int root) { return TreeMemoryKiB(root).pss; }

// "N cores, load A B C": the machine the figures were taken on.
inline std::string MachineLoad() {
  double load[3] = {0, 0, 0};
  if (FILE* in = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(in, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3) load[0] = load[1] = load[2] = -1;
    std::fclose(in);
  }
  char text[96];
  std::snprintf(text, sizeof text, "%ld cores, load %.1f %.1f %.1f", sysconf(_SC_NPROCESSORS_ONLN), load[0], load[1],
                load[2]);
  return text;
}

}  // namespace melno::bench
