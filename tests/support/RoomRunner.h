#pragma once
// The stand-alone room runner (tools/liveroom/LiveRoomRunner) of a stack instance, steered through
// its command file: the classroom's two-instance tests and the lesson benchmark drive rooms with it.
#include "tests/support/Stack.h"

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace melno::test {

inline std::string RoomRunnerPath()
{
    const char* dir = std::getenv("MELNO_BINARY_DIR");
#ifdef MELNO_BINARY_DIR
    if (dir == nullptr)
        dir = MELNO_BINARY_DIR;
#endif
    return std::string(dir != nullptr ? dir : ".") + "/bin/LiveRoomRunner";
}

// The runner's arguments for one lesson room of course "c1" whose lecturer is "teacher".
inline std::vector<std::string> RoomLesson(const std::string& room, bool teacher, std::vector<std::string> more = {})
{
    std::vector<std::string> args{"--room", room, "--course", "c1", "--lecturer", "teacher", "--teacher", teacher ? "1" : "0"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// The numbers after `label` in the runner's output ("pane at L T R B", "start at X Y").
inline std::array<int, 4> Numbers(const std::string& output, const std::string& label)
{
    std::array<int, 4> r{};
    const auto at = output.find(label);
    if (at != std::string::npos) {
        std::istringstream in(output.substr(at + label.size()));
        in >> r[0] >> r[1] >> r[2] >> r[3];
    }
    return r;
}

// The numbers after the last `label` in the runner's output.
inline std::array<int, 4> LastNumbers(const std::string& output, const std::string& label)
{
    const auto at = output.rfind(label);
    return at == std::string::npos ? std::array<int, 4>{} : Numbers(output.substr(at), label);
}

class RoomRunner {
public:
    // Starts the runner as the instance's account with its boxes answered; `args` name the room,
    // `extra` adds to the instance's environment.
    RoomRunner(const LessonStack& stack, const Instance& instance, std::vector<std::string> args,
               const Process::Environment& extra = {})
        : m_commands(instance.Dir() / ("commands-" + std::to_string(++s_count))), m_log(instance.Home() / "log1.txt")
    {
        std::ofstream(m_commands).flush();
        Process::Environment environment = instance.Environment();
        for (const auto& [key, value] : extra)
            environment[key] = value;
        environment["MELNO_RUNNER_PASSWORD"] = stack.Password(instance.Account());
        std::vector<std::string> argv{RoomRunnerPath(), "--user", instance.Account(), "--commands", m_commands.string(),
                                      "--answer-boxes"};
        argv.insert(argv.end(), args.begin(), args.end());
        m_process = std::make_unique<Process>(argv, environment);
    }
    void Command(const std::string& line)
    {
        std::ofstream out(m_commands, std::ios::app);
        out << line << "\n";
    }
    bool WaitFor(const std::string& text, std::chrono::milliseconds bound = std::chrono::seconds(30))
    {
        return WaitUntil([&] { return Output().find(text) != std::string::npos; }, bound);
    }
    // Waits for the `n`th occurrence of `text`.
    bool WaitForCount(const std::string& text, std::size_t n, std::chrono::milliseconds bound = std::chrono::seconds(30))
    {
        return WaitUntil([&] { return Count(text) >= n; }, bound);
    }
    std::size_t Count(const std::string& text) const
    {
        const std::string out = Output();
        std::size_t n = 0;
        for (auto at = out.find(text); at != std::string::npos; at = out.find(text, at + 1))
            ++n;
        return n;
    }
    std::string Output() const { return m_process->Output(); }
    // The output and the end of the program's log, for failure messages.
    std::string Story(std::size_t logChars = 6000) const
    {
        const std::string log = ReadLogFile(m_log);
        return Output() + "\n--- log1.txt ---\n" + (log.size() > logChars ? log.substr(log.size() - logChars) : log);
    }
    Process& Program() { return *m_process; }

private:
    static inline int s_count = 0;
    std::filesystem::path m_commands;
    std::filesystem::path m_log;
    std::unique_ptr<Process> m_process;
};

} // namespace melno::test
