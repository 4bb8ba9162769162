#pragma once
// One person of a lesson on the local lesson stack: a program instance (tools/stack/lesson.sh
// instance: home, Xvfb, PulseAudio with a tone microphone, keyring, synthetic camera) running the
// program itself (bin/melno), its screen for XTest and screenshots, and its pages on autopilot.
// Link melno_test_lesson. One thread at a time.
//
//   LessonStack stack;                         // autopilot on
//   LessonClient teacher(stack, "teacher");
//   teacher.Start();
//   ASSERT_NE(teacher.WaitForHall(), 0u);
//   const auto after = teacher.ReportCount();
//   teacher.Queue(R"({"id": "login", "action": "login"})");
//   ASSERT_FALSE(teacher.WaitForReport(after, {"\"called\"", "initFriends"}).empty());
#include "tests/support/Stack.h"
#include "tests/support/XScreen.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace melno::test {

class LessonClient {
public:
    // Makes the instance (throws with the reason when a peer does not start); the program is not
    // started yet.
    LessonClient(LessonStack& stack, const std::string& account, InstanceOptions options = {});
    // Ends the program (the hall asked to close, a bounded wait, then SIGKILL), then the instance.
    ~LessonClient();
    LessonClient(const LessonClient&) = delete;
    LessonClient& operator=(const LessonClient&) = delete;

    const std::string& Account() const { return m_instance.Account(); }
    const Instance& Peers() const { return m_instance; }
    std::filesystem::path Home() const { return m_instance.Home(); }
    const std::string& Display() const { return m_instance.Environment().at("DISPLAY"); }

    // Starts bin/melno of the build with the instance's environment and `arguments`.
    void Start(const std::vector<std::string>& arguments = {});
    Process& Program() { return *m_program; }
    bool Running() const { return m_program && m_program->ExitCode() < 0; }
    // The program's output and its log (log1.txt, as UTF-8), for failure messages.
    std::string Output() const;
    std::string Log() const;

    // The hall: the top-level window "Kelvaro-Melno" of this home; 0 after the bound.
    ui::x11::WindowId WaitForHall(std::chrono::milliseconds bound = std::chrono::seconds(60));
    // Asks the hall to close and waits for the program to end; false when it outlasts the bound.
    bool Close(std::chrono::milliseconds bound = std::chrono::seconds(30));

    // The instance's screen (a connection of its own).
    XScreen& Screen() { return *m_screen; }
    // Saves the window (the screen for 0) as build/screenshots/<name>.ppm; the file.
    std::filesystem::path Screenshot(const std::string& name, ui::x11::WindowId window = 0);

    // Autopilot of the account's pages ("web" or "sso").
    void Queue(const std::string& command, const std::string& kind = "web");
    std::size_t ReportCount(const std::string& kind = "web") const;
    // The first report after the first `after` that holds every one of `parts`; "" after the bound.
    std::string WaitForReport(std::size_t after, const std::vector<std::string>& parts,
                              std::chrono::milliseconds bound = std::chrono::seconds(20),
                              const std::string& kind = "web") const;
    // Queues {"id": id, ...command fields} and waits for its "result" report; "" after the bound.
    std::string Run(const std::string& id, const std::string& fields, std::chrono::milliseconds bound = std::chrono::seconds(20),
                    const std::string& kind = "web");

private:
    LessonStack& m_stack;
    Instance m_instance;
    std::unique_ptr<XScreen> m_screen;
    std::unique_ptr<Process> m_program;
    ui::x11::WindowId m_hall = 0;
};

// build/screenshots/<name>.ppm (the folder made when missing).
std::filesystem::path ScreenshotFile(const std::string& name);

} // namespace melno::test
