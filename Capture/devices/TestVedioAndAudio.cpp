#include "Capture/devices/TestVedioAndAudio.h"

#include "Capture/CaptureLog.h"
#include "Capture/devices/CaptureMessages.h"
#include "Capture/devices/CaptureSettings.h"
#include "Capture/devices/DeviceSets.h"
#include "Capture/devices/TDSAudioCapture.h"
#include "Capture/devices/TDSVideoCapture.h"
#include "runtime/Registry.h"
#include "ui/core/Kit.h"

#include <algorithm>

namespace {

// The results that may be taken as the microphone and sounded (see the header).
std::vector<bool> WorkingMicrophones(const std::vector<TMicrophoneResult>& results, const std::string& saved)
{
    const bool inputListed = std::any_of(results.begin(), results.end(), [](const TMicrophoneResult& r) { return !r.monitor; });
    std::vector<bool> working;
    for (const TMicrophoneResult& r : results)
        working.push_back(r.Works() && (!r.monitor || !inputListed || (!saved.empty() && r.friendlyName == saved)));
    return working;
}

} // namespace

std::string PickMicrophoneName(const std::vector<TMicrophoneResult>& results, const std::string& saved)
{
    const std::vector<bool> working = WorkingMicrophones(results, saved);
    // A saved microphone (one not listed as a monitor, unplugged maybe) is never replaced by a monitor.
    const bool savedMicrophone = !saved.empty() && std::none_of(results.begin(), results.end(), [&](const TMicrophoneResult& r) {
        return r.monitor && r.friendlyName == saved;
    });
    auto pick = [&](std::size_t i) { return savedMicrophone && results[i].monitor ? std::string() : results[i].friendlyName; };
    if (!saved.empty()) {
        for (std::size_t listed = 0; listed < results.size(); ++listed) {
            if (results[listed].friendlyName != saved)
                continue;
            if (working[listed])
                return saved;
            // A saved monitor that is silent gives way to the first working entry wherever that is
            // listed (the sound server lists the monitors first): a monitor is saved where no
            // microphone was plugged in, and one plugged in later is taken; with monitors alone, the
            // one that sounds.
            if (results[listed].monitor)
                break;
            for (std::size_t i = 0; i < listed; ++i)
                if (working[i])
                    return pick(i);
            return {};
        }
    }
    for (std::size_t i = 0; i < results.size(); ++i)
        if (working[i] && results[i].friendlyName != saved)
            return pick(i);
    return {};
}

int ComputeMicrophoneVerdict(const std::vector<TMicrophoneResult>& results, const std::string& saved,
                             std::string& toSave)
{
    toSave.clear();
    const std::vector<bool> working = WorkingMicrophones(results, saved);
    const auto count = std::count(working.begin(), working.end(), true);
    if (count == 0)
        return kNoMicrophone;
    if (count == 1) {
        toSave = PickMicrophoneName(results, saved);
        return kMicrophoneOk;
    }
    for (std::size_t i = 0; i < results.size(); ++i)
        if (working[i] && results[i].friendlyName == saved)
            return kMicrophoneOk;
    toSave = PickMicrophoneName(results, saved);
    return kSeveralMicrophones;
}

TestVedioAndAudio::TestVedioAndAudio(HWND owner)
    : m_owner(owner)
{
}

TestVedioAndAudio::~TestVedioAndAudio()
{
    if (!m_thread.joinable())
        return;
    // The check's own waits are bounded, but it may be waiting for a message box that only the UI
    // thread shows and only the user closes: on the UI thread, keep its loop running meanwhile, so
    // the box is shown and the window kit stays responsive until the user answers.
    if (melno::ui::Kit::IsMainUiThread()) {
        while (!melno::ui::Kit::RunUntil([this] { return m_done.IsSet(); }, std::chrono::seconds(10)))
            LOG_WARN(kTagCapture, "device check: waiting for its message box to be answered");
    }
    m_thread.join();
}

bool TestVedioAndAudio::Start()
{
    if (!m_done.IsSet())
        return false;
    if (m_thread.joinable())
        m_thread.join();
    m_done.ResetEvent();
    m_thread = std::thread([this] {
        try {
            Run();
        } catch (const std::exception& e) {
            LOG_ERROR(kTagCapture, "device check: %s", e.what());
        }
        m_done.Set();
    });
    return true;
}

bool TestVedioAndAudio::Join(std::chrono::milliseconds bound)
{
    if (!m_done.WaitFor(bound))
        return false;
    if (m_thread.joinable())
        m_thread.join();
    return true;
}

void TestVedioAndAudio::Run()
{
    const int camera = CheckCameras();
    TestMicrophones();
    const int microphone = ApplyMicrophoneVerdict();
    ShowVerdict(microphone, camera);
}

int TestVedioAndAudio::CheckMicrophones()
{
    {
        RecursiveLockGuard guard(m_lock);
        m_results.clear();
    }
    TestMicrophones();
    const int verdict = ApplyMicrophoneVerdict();
    if (verdict == kNoMicrophone)
        ShowCaptureMessage(L"不存在麦克风设备");
    return verdict;
}

int TestVedioAndAudio::CheckCameras()
{
    TEnumVideoDeviceSet cameras;
    cameras.Enumerate();
    cameras.RemoveDesktopCaptureDevice();
    auto opens = [](const TVideoDevice& device) {
        TTDSVideoCapture capture;
        capture.Video().index = device.index;
        const bool opened = capture.Open();
        capture.Close();
        return opened;
    };
    const std::string saved = CaptureSettings()->GetCurrentVideoName();
    const std::vector<TVideoDevice> entries = cameras.Entries();
    if (!saved.empty()) {
        auto found = std::find_if(entries.begin(), entries.end(), [&](const TVideoDevice& d) { return d.friendlyName == saved; });
        if (found != entries.end() && opens(*found))
            return kCameraOk;
    }
    int opened = 0;
    std::string last;
    for (const TVideoDevice& device : entries)
        if (opens(device)) {
            ++opened;
            last = device.friendlyName;
        }
    if (opened == 0)
        return kNoCamera;
    CaptureSettings()->SaveCurrentVideoName(last);
    return opened > 1 ? kSeveralCameras : kCameraOk;
}

TMicrophoneResult TestVedioAndAudio::CheckMicrophoneDevice(const TAudioDevice& device)
{
    TTDSAudioCapture capture;
    capture.SetTestMode(true);
    capture.SetDelivery(false);
    capture.Audio() = device;
    TMicrophoneResult result;
    result.moduleText = device.moduleText;
    result.friendlyName = device.friendlyName;
    result.monitor = device.monitor;
    if (capture.Open()) {
        capture.SetInputLevel(1.0);
        if (capture.Start()) {
            // The measurement window: what the microphone delivers in this time is its loudness.
            std::this_thread::sleep_for(m_listenTime);
            result.loudness = capture.Loudness();
        }
        if (!capture.Stop())
            ShowCaptureMessage(L"Couldn't stop the audio graph!");
        capture.Close();
    }
    return result;
}

void TestVedioAndAudio::TestMicrophones()
{
    TEnumAudioInputDeviceSet& microphones = GlobalMicrophoneSet();
    microphones.Enumerate();
    const std::vector<TAudioDevice> devices = microphones.Entries();
    // Each worker fills its own slot, so the results keep the microphones' order whichever worker
    // ends first ("listed before" then means the same at every run).
    std::vector<TMicrophoneResult> batch(devices.size());
    std::vector<std::thread> workers;
    for (std::size_t i = 0; i < devices.size(); ++i)
        workers.emplace_back([this, &batch, &devices, i] { batch[i] = CheckMicrophoneDevice(devices[i]); });
    // Each worker's waits are bounded (the sound server's and the listening time).
    for (std::thread& worker : workers)
        worker.join();
    RecursiveLockGuard guard(m_lock);
    m_results.insert(m_results.end(), batch.begin(), batch.end());
}

std::vector<TMicrophoneResult> TestVedioAndAudio::Results()
{
    RecursiveLockGuard guard(m_lock);
    return m_results;
}

int TestVedioAndAudio::ApplyMicrophoneVerdict()
{
    std::string toSave;
    const int verdict = ComputeMicrophoneVerdict(Results(), CaptureSettings()->GetCurrentMicName(), toSave);
    if (!toSave.empty())
        CaptureSettings()->SaveCurrentMicName(toSave);
    return verdict;
}

void TestVedioAndAudio::ShowVerdict(int microphone, int camera)
{
    bool toSettings = false;
    if (microphone == kNoMicrophone && camera == kNoCamera)
        ShowCaptureMessage(L"不存在视频设备和麦克风设备");
    else if (microphone == kNoMicrophone && camera == kSeveralCameras)
        toSettings = AskCaptureQuestion(L"不存在麦克风设备，存在多个摄像头设备，请前往设置");
    else if (microphone == kSeveralMicrophones && camera == kNoCamera)
        toSettings = AskCaptureQuestion(L"不存在视频设备，存在多个麦克风设备，请前往设置");
    else if (microphone == kSeveralMicrophones && camera == kSeveralCameras)
        toSettings = AskCaptureQuestion(L"存在多个摄像头和麦克风设备，请前往设置");
    if (!toSettings)
        return;
    PostMessage(m_owner, WM_SYSCOMMAND, SC_CLOSE, 0);
    PostMessage(WindowRegistry::Instance().Find(kHallWindowName), kHallShowSettingsMessage, 0, 0);
}
