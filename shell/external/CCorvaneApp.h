#pragma once
// The application object: the window.external object of every page (with the process's upload
// manager and the settings record of the microphone test), the recording path the live room
// builds, and the length of the last recording. The program's start-up makes the one object of the
// process and keeps it until exit; tests make their own, one at a time.
//
// UI thread, except LastPublishSeconds, which any thread may read and store.
#include "shell/external/CExternal.h"

#include <atomic>
#include <cstdint>
#include <string>

class CCorvaneApp {
public:
    explicit CCorvaneApp(ExternalOptions options = {});
    ~CCorvaneApp();
    CCorvaneApp(const CCorvaneApp&) = delete;
    CCorvaneApp& operator=(const CCorvaneApp&) = delete;

    // The object alive now; null before it is made and after it is gone.
    static CCorvaneApp* Current();

    CExternal& External() { return m_external; }
    // The recording path: the live room appends the recording folder and the recording's name each
    // time a recording starts; VCShowRecDlg empties it.
    std::string& RecordingPath() { return m_recordingPath; }

    // Seconds of the last recording: stored by the publisher's onRecordingLength, reset by
    // VCShowRecDlg, read by the hall when a recording room has closed.
    std::atomic<std::int64_t> LastPublishSeconds{0};

private:
    // Claims the one place first, so a second object fails before it touches the page methods.
    struct Claim {
        explicit Claim(CCorvaneApp* app);
        ~Claim();
        Claim(const Claim&) = delete;
        Claim& operator=(const Claim&) = delete;
        CCorvaneApp* app;
    };

    Claim m_claim;
    CExternal m_external;
    std::string m_recordingPath;
};
