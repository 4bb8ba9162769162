/*
 * Drives one account's program instance of a lesson. The constructor opens the instance's X screen
 * and throws when it cannot. Start runs the built program and forgets any earlier hall.
 * WaitForHall records the hall window, which Close then asks to close; without a hall, Close kills
 * the program. Autopilot calls go to the shared LessonStack, keyed by this account and a kind.
 */
#include "tests/support/LessonClient.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace melno::test {

namespace {

std::filesystem::path ProgramFile() { return std::filesystem::path(MELNO_BUILD_BIN) / "melno"; }

} // namespace

std::filesystem::path ScreenshotFile(const std::string& name)
{
    const char* binary = std::getenv("MELNO_BINARY_DIR");
    // MELNO_BINARY_DIR, when set, picks the folder; otherwise screenshots go beside the build's
    // bin folder.
    const std::filesystem::path folder =
        (binary ? std::filesystem::path(binary) : std::filesystem::path(MELNO_BUILD_BIN).parent_path()) / "screenshots";
    std::filesystem::create_directories(folder);
    return folder / (name + ".ppm");
}

LessonClient::LessonClient(LessonStack& stack, const std::string& account, InstanceOptions options)
    : m_stack(stack), m_instance(stack, account, options)
{
    m_screen = std::make_unique<XScreen>(Display());
    if (!m_screen->Ok())
        throw std::runtime_error("cannot open the display " + Display() + " of " + account);
}

LessonClient::~LessonClient()
{
    // A program that outlasts the 20-second close is killed, so the instance never ends under a
    // live program.
    if (Running() && !Close(std::chrono::seconds(20)))
        m_program->Kill();
    m_screen.reset();
    m_program.reset();
}

void LessonClient::Start(const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv{ProgramFile().string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    m_program = m_instance.Run(argv);
    // The hall is cleared so that a restarted program is not closed through the window of the
    // earlier one.
    m_hall = 0;
}

std::string LessonClient::Output() const { return m_program ? m_program->Output() : std::string(); }

std::string LessonClient::Log() const { return ReadLogFile(Home() / "log1.txt"); }

ui::x11::WindowId LessonClient::WaitForHall(std::chrono::milliseconds bound)
{
    m_hall = m_screen->WaitForTopLevel({"Melno", "Kelvaro-Melno", Home().string() + "/"}, bound);
    return m_hall;
}

bool LessonClient::Close(std::chrono::milliseconds bound)
{
    if (!m_program)
        return true;
    if (m_hall != 0) {
        if (auto connection = ui::x11::Connection::Open(Display()))
            connection->RequestClose(m_hall);
    } else {
        // With no known hall there is no window to ask, so the program is killed at once.
        m_program->Kill();
    }
    return m_program->WaitFor(bound);
}

std::filesystem::path LessonClient::Screenshot(const std::string& name, ui::x11::WindowId window)
{
    const std::filesystem::path file = ScreenshotFile(name);
    m_screen->SaveScreenshot(file, window);
    return file;
}

void LessonClient::Queue(const std::string& command, const std::string& kind)
{
    m_stack.Queue(Account(), kind, command);
}

std::size_t LessonClient::ReportCount(const std::string& kind) const { return m_stack.Reports(Account(), kind).size(); }

std::string LessonClient::WaitForReport(std::size_t after, const std::vector<std::string>& parts,
                                        std::chrono::milliseconds bound, const std::string& kind) const
{
    std::string found;
    // The lambda keeps the last search result in `found`, polling every 50 ms; it stays "" when
    // the bound passes.
    WaitUntil([&] { return !(found = m_stack.FindReport(Account(), kind, after, parts)).empty(); }, bound,
              std::chrono::milliseconds(50));
    return found;
}

std::string LessonClient::Run(const std::string& id, const std::string& fields, std::chrono::milliseconds bound,
                              const std::string& kind)
{
    // The count is taken before queuing, so a fast result still lands at or after `after` (say 5
    // reports before: the search starts at index 5).
    const std::size_t after = ReportCount(kind);
    Queue("{\"id\": " + JsonString(id) + ", " + fields + "}", kind);
    return WaitForReport(after, {"\"result\"", "\"id\": " + JsonString(id)}, bound, kind);
}

} // namespace melno::test
