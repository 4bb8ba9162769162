#pragma once
// The microphone level meter: five bars lit by the loudness of each captured block.
//
// The microphone capture finds the meter by name ("VolumeLoudness" in the NamedObjectRegistry, as an
// ILevelMeter) and calls SetSampleFormat and SetAudioData on the sound thread, under the registry's
// lock. Those calls only store atomically and hand a repaint to the UI thread; they never wait. The
// meter registers itself at its first paint (so it is found only once it is on screen) and
// unregisters first thing in its destructor, which waits for a call in progress to finish.
#include "Capture/devices/LevelMeter.h"
#include "shell/widgets/StateButtons.h"

#include <atomic>
#include <cstdint>
#include <vector>

class VolumeLoudness : public TButton, public ILevelMeter {
public:
    // The meter's control id on the tool bar.
    static constexpr UINT kControlId = 1103;
    static constexpr COLORREF kLitColour = RGB(51, 177, 5);
    static constexpr COLORREF kUnlitColour = RGB(170, 179, 194);
    static constexpr COLORREF kBackground = RGB(237, 237, 237);
    static constexpr int kBars = 5;
    static constexpr int kFullScale = 700;

    VolumeLoudness();
    ~VolumeLoudness() override;

    void SetSampleFormat(int bitsPerSample, int channels) override;
    void SetAudioData(const std::uint8_t* data, int bytes) override;

    // The bars lit by a block's mean loudness per byte (pure).
    static int LevelFor(unsigned mean);
    // The mean loudness per byte of a block: 8 bits: sum |byte - 128| / bytes; 16 bits: sum |sample|
    // over the 16-bit samples / bytes; other widths 0 (pure).
    static unsigned MeanLoudness(const std::uint8_t* data, int bytes, int bitsPerSample);

    int Level() const { return m_level.load(); }
    int BitsPerSample() const { return m_bitsPerSample.load(); }
    bool Initialised() const { return m_initialised; }
    // Bar i: (2 + 7 i, 8)-(7 + 7 i, 20).
    const std::vector<RECT>& BarRects() const { return m_bars; }

    void OnPaint();

private:
    std::vector<RECT> m_bars;
    bool m_initialised = false;
    bool m_registered = false;
    std::atomic<int> m_level{0};
    std::atomic<int> m_bitsPerSample{0};
    // The window, for the sound thread's repaint requests.
    std::atomic<HWND> m_window{nullptr};
    CDC m_memoryDc;
    CBitmap m_memoryBitmap;
    int m_memoryWidth = 0;
    int m_memoryHeight = 0;
    DECLARE_MESSAGE_MAP()
};
