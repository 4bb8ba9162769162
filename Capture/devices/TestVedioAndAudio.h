#pragma once
// The device check of a live room: does the saved camera open, which cameras open at all, which
// microphones deliver sound within one second. It saves the working device when the choice is
// clear and tells the user when there is no device or when several should be chosen between in
// the settings page. Runs on its own thread; its message boxes block that thread.
#include "platform/WinTypes.h"
#include "platform/Sync.h"
#include "runtime/RecursiveLock.h"
#include "runtime/TDevice.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

struct TMicrophoneResult {
    bool valid = true;
    int loudness = 0; // 0: silent or not opened
    int reserved = 0;
    std::string moduleText;
    std::string friendlyName;
    bool monitor = false; // the monitor of an output device, not a microphone
    bool Works() const { return loudness != 0; }
};

enum CameraVerdict : int { kCameraOk = 0, kNoCamera = 1, kSeveralCameras = 5 };
enum MicrophoneVerdict : int { kMicrophoneOk = 0, kNoMicrophone = 2, kSeveralMicrophones = 4 };

// The message posted to the hall when the user chooses to open the settings page.
inline constexpr UINT kHallShowSettingsMessage = 2001;

// A monitor of an output device sounds whenever something plays (the room's own sound too), so it
// is no microphone to choose: it counts as one only where no other input is listed, or when it is
// the saved choice. Below, "working" means a result that counts and sounded.
//
// With S = saved: S when it works; when S is listed but silent, the first working name listed
// before it (empty when none); otherwise the first working name other than S (empty when none).
// A saved monitor that is silent gives way to the first working name other than it, wherever
// listed (a microphone while one is listed). A saved microphone (any saved name not listed as a
// monitor) is never replaced by a monitor.
std::string PickMicrophoneName(const std::vector<TMicrophoneResult>& results, const std::string& saved);
// The verdict; `toSave` is the name to store as the current microphone (empty: store nothing).
int ComputeMicrophoneVerdict(const std::vector<TMicrophoneResult>& results, const std::string& saved,
                             std::string& toSave);

class TestVedioAndAudio {
public:
    // owner: the live-room window that closes when the user goes to the settings page.
    explicit TestVedioAndAudio(HWND owner);
    virtual ~TestVedioAndAudio();
    TestVedioAndAudio(const TestVedioAndAudio&) = delete;
    TestVedioAndAudio& operator=(const TestVedioAndAudio&) = delete;

    // Starts the whole check on its own thread. False when one is running.
    bool Start();
    // Waits for the check's thread; false when it is still running after `bound`.
    bool Join(std::chrono::milliseconds bound);

    // The whole check, on the calling thread: cameras, microphones, the verdict box.
    void Run();
    // The microphone re-check of the video pane: tests every microphone, saves a clear choice and
    // shows "不存在麦克风设备" when none works. Returns the verdict.
    int CheckMicrophones();
    int CheckCameras();
    // Tests every microphone of the refreshed microphone set, one thread each, and waits for all.
    void TestMicrophones();
    // Saves the choice when there is one; returns the verdict.
    int ApplyMicrophoneVerdict();
    void ShowVerdict(int microphoneVerdict, int cameraVerdict);

    std::vector<TMicrophoneResult> Results();
    // How long each microphone is listened to (1 s).
    void SetListenTime(std::chrono::milliseconds time) { m_listenTime = time; }

private:
    TMicrophoneResult CheckMicrophoneDevice(const TAudioDevice& device);

    HWND m_owner;
    RecursiveLock m_lock;
    std::vector<TMicrophoneResult> m_results;
    std::chrono::milliseconds m_listenTime{1000};
    std::thread m_thread;
    platform::Event m_done{platform::Reset::Manual, platform::InitialState::Set};
};
