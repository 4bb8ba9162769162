#pragma once
// Helpers every test of the tree shares (header only, so a test of any folder may include it):
// the one bounded wait for a condition, and a temporary folder.
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <thread>

#include <stdlib.h>

namespace testsupport {

// Polls `condition` every `interval` until it holds or `timeout` passes; returns its last answer,
// asked once more at the bound. A bound on a wait, never a timing assertion and never a pause: the
// caller says what it waited for when this returns false.
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10),
                      std::chrono::milliseconds interval = std::chrono::milliseconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        std::this_thread::sleep_for(interval);
    }
    return true;
}

// A fresh folder under TMPDIR (else /tmp) named "<prefix>-XXXXXX", removed with everything in it
// on destruction. Throws when the folder cannot be made.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "melno")
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
        m_path = pattern;
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

} // namespace testsupport
