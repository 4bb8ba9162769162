#pragma once
// Helpers every test of the tree shares (header only, so a test of any folder may include it):
// the one bounded wait for a condition, a temporary folder, a pinned time zone, a local time's text.
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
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

// `when` in the process's local time, formatted by strftime's `format`: a test's own reading of a
// time, apart from the code it checks.
inline std::string LocalTimeText(std::time_t when, const char* format)
{
    std::tm local {};
    localtime_r(&when, &local);
    char text[64];
    return std::strftime(text, sizeof text, format, &local) ? text : "";
}

// The process's local time zone is `zone` (a TZ value, e.g. "<+0530>-5:30" for UTC+05:30) while
// this lives; the earlier TZ, or none, comes back at destruction. Made and destroyed while no other
// thread of the test reads the local time: the C library's zone is process-wide.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone)
    {
        if (const char* old = std::getenv("TZ"))
            m_old = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ScopedTimeZone()
    {
        if (m_old)
            ::setenv("TZ", m_old->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<std::string> m_old;
};

} // namespace testsupport
