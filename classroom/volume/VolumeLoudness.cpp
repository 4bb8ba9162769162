/*
 * Turns each captured audio block into a count of lit bars and paints it. The sound thread's
 * SetAudioData reduces the block to a mean loudness per byte, maps that to 0 to 5 bars, stores the
 * count atomically and, only when it changes, invalidates the window. OnPaint on the UI thread
 * then draws the stored count through an off-screen bitmap. The first paint records the window,
 * registers the meter and builds that bitmap.
 */
#include "classroom/volume/VolumeLoudness.h"

#include "runtime/Registry.h"
#include "ui/core/Kit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

BEGIN_MESSAGE_MAP(VolumeLoudness, TButton)
ON_WM_PAINT()
END_MESSAGE_MAP()

VolumeLoudness::VolumeLoudness()
{
    // Bars are 5 pixels wide on a 7-pixel pitch, so bar 4 spans x 30 to 35, inside the
    // 52-pixel-wide window.
    for (int i = 0; i < kBars; ++i)
        m_bars.push_back(RECT{2 + 7 * i, 8, 7 + 7 * i, 20});
}

VolumeLoudness::~VolumeLoudness()
{
    // First: once this returns no capture call is inside the meter and none can reach it.
    if (m_registered)
        NamedObjectRegistry::Instance().Unregister(kLevelMeterName);
}

// The channel count is not used: loudness is averaged over all bytes whatever the channel layout.
void VolumeLoudness::SetSampleFormat(int bitsPerSample, int) { m_bitsPerSample = bitsPerSample; }

unsigned VolumeLoudness::MeanLoudness(const std::uint8_t* data, int bytes, int bitsPerSample)
{
    if (!data || bytes <= 0)
        return 0;
    const unsigned count = static_cast<unsigned>(bytes);
    unsigned sum = 0;
    if (bitsPerSample == 8) {
        for (unsigned i = 0; i < count; ++i)
            sum += static_cast<unsigned>(std::abs(int(data[i]) - 128));
    } else if (bitsPerSample == 16) {
        // A trailing odd byte is skipped, yet it is still counted in the divisor below.
        for (unsigned i = 0; i + 1 < count; i += 2) {
            std::int16_t sample;
            std::memcpy(&sample, data + i, 2);
            sum += static_cast<unsigned>(std::abs(int(sample)));
        }
    } else {
        return 0;
    }
    // Dividing by bytes, not samples, halves 16-bit means: a constant |sample| of 700 over 4096
    // bytes gives 350.
    return sum / count;
}

int VolumeLoudness::LevelFor(unsigned mean)
{
    // Worked: mean 350 gives x = 2.5 and d = 2, and int(2.0) == 2, so three bars; mean 139 gives x
    // = 0.99 and stays at zero.
    const double x = kBars * std::min(double(mean) / kFullScale, 1.0);
    int d = static_cast<int>(x);
    // Below one bar shows nothing; above, the nearest whole bar, halves upward.
    if (d != 0 && static_cast<int>(x - 0.5) == d)
        ++d;
    return std::min(kBars, d);
}

void VolumeLoudness::SetAudioData(const std::uint8_t* data, int bytes)
{
    int bits = m_bitsPerSample.load();
    // Zero means no SetSampleFormat call yet, so 16 bits is assumed and stored.
    if (bits == 0) {
        bits = 16;
        m_bitsPerSample = 16;
    }
    // The bars show the level alone: a block that keeps it asks for no repaint.
    const int level = LevelFor(MeanLoudness(data, bytes, bits));
    if (m_level.exchange(level) == level)
        return;
    // Null until the first paint: the level is still stored, just not shown yet.
    if (HWND window = m_window.load())
        ::InvalidateRect(window, nullptr, FALSE);
}

void VolumeLoudness::OnPaint()
{
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    if (!m_initialised) {
        m_initialised = true;
        // Stored before registering, so the first capture call that finds the meter can already
        // ask for a repaint.
        m_window = m_hWnd;
        m_registered = NamedObjectRegistry::Instance().Register<ILevelMeter>(this, kLevelMeterName) == 0;
        SetWindowText(L"");
        m_memoryDc.CreateCompatibleDC(&dc);
        if (m_memoryBitmap.CreateCompatibleBitmap(&dc, std::max(1, client.Width()), std::max(1, client.Height()))) {
            m_memoryDc.SelectObject(&m_memoryBitmap);
            m_memoryWidth = client.Width();
            m_memoryHeight = client.Height();
        }
    }
    // With no bitmap nothing is drawn, although CPaintDC still ends the paint.
    if (m_memoryBitmap.IsNull())
        return;
    m_memoryDc.FillSolidRect(CRect(0, 0, m_memoryWidth, m_memoryHeight), kBackground);
    const int level = m_level.load();
    for (int i = 0; i < kBars; ++i)
        m_memoryDc.FillSolidRect(m_bars[i], i < level ? kLitColour : kUnlitColour);
    dc.BitBlt(0, 0, m_memoryWidth, m_memoryHeight, &m_memoryDc, 0, 0, SRCCOPY);
}
