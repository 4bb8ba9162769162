/*
 * Captures the whole screen, the work area or one window on its own task thread, at a frame rate
 * the encoder can lower. Run connects to the display and loops CaptureStep, waiting out the rest
 * of each period on m_wake. CaptureStep grabs into a reused bitmap, writes a pending snapshot,
 * draws the bitmap when drawing is enabled and hands it to Deliver when capture is enabled. A
 * source rectangle is packed into one 64-bit atomic so other threads can set it while the loop
 * reads it. TTDesktopCapture subscribes to its encoder's too-fast and resume messages, which
 * OnMessage turns into a lower rate or an early wake, and pushes frames as raw video buffers.
 */
#include "Capture/devices/TDesktopCapture.h"

#include "Capture/CaptureLog.h"
#include "Capture/encode/TVideoEncode.h"
#include "platform/Thread.h"

#include <algorithm>
#include <ctime>
#include <filesystem>

namespace {

// Copies the (x, y, w, h) part of a top-down picture of `fullWidth` into a bottom-up bitmap.
TBitmap CropTopDownToBottomUp(const std::vector<std::uint8_t>& picture, int fullWidth, int x, int y, int w, int h)
{
    // The picture holds 3 bytes per pixel, so it needs (y + h) full rows with x + w <= fullWidth.
    // The crop's first row, picture row y, lands in bitmap row h - 1.
    TBitmap bitmap;
    bitmap.width = w;
    bitmap.height = h;
    bitmap.pixels.resize(std::size_t(w) * std::size_t(h) * 3);
    for (int row = 0; row < h; ++row) {
        const std::uint8_t* in = picture.data() + (std::size_t(y + row) * std::size_t(fullWidth) + std::size_t(x)) * 3;
        std::copy(in, in + std::size_t(w) * 3, bitmap.pixels.data() + std::size_t(h - 1 - row) * std::size_t(w) * 3);
    }
    return bitmap;
}

} // namespace

TDesktopCapture::TDesktopCapture()
{
    // The clock is held as functions; waitFor sleeps on m_wake, so any Set ends the wait early.
    m_clock.now = [] { return platform::GetTickCount(); };
    m_clock.waitFor = [this](std::uint32_t ms) { m_wake.WaitFor(std::chrono::milliseconds(ms)); };
}

TDesktopCapture::~TDesktopCapture()
{
    TDesktopCapture::Stop();
}

bool TDesktopCapture::Open()
{
    // Capture is switched off and the thread restarted; delivery needs capture to be enabled again
    // afterwards.
    DisableCapture();
    Close();
    Start();
    return true;
}

bool TDesktopCapture::Close()
{
    DisableCapture();
    DisableDrawing();
    Stop();
    return true;
}

void TDesktopCapture::SetVideo(const TVideoDevice& video)
{
    m_video = video;
    // The rate is at least 1, so Run's period never divides by zero.
    m_frameRate = std::max(1, video.frameRate);
}

void TDesktopCapture::SetSourceMode(int mode)
{
    // Any mode other than 1 or 2 becomes 0.
    m_mode = (mode == 1 || mode == 2) ? mode : 0;
}

bool TDesktopCapture::Stop()
{
    // The wake is set first so a loop waiting out its period sees the stop at once, and reset
    // after so the next run waits again.
    m_wake.Set();
    const bool stopped = TTaskThread::Stop();
    m_wake.ResetEvent();
    return stopped;
}

int TDesktopCapture::OnMessage(TMBuffer* buffer)
{
    if (!buffer)
        return 0;
    if (buffer->type == kBufferStreamTooFast) {
        // The compare-exchange loop retries until it lowers the rate by 3 with a floor of 8: 25
        // becomes 22, 10 becomes 8, and a rate below 8 becomes 8.
        int rate = m_frameRate.load();
        while (!m_frameRate.compare_exchange_weak(rate, std::max(8, rate - 3))) {
        }
        m_wake.Set();
    } else if (buffer->type != kBufferResume) {
        m_wake.Set();
    }
    return 0;
}

bool TDesktopCapture::Run()
{
    // An empty display name connects to the default display.
    m_screen = melno::devices::Screen::Connect(m_displayName.empty() ? nullptr : m_displayName.c_str());
    // Without a display the loop still runs and counts steps, but grabs nothing.
    if (!m_screen)
        LOG_ERROR(kTagCapture, "desktop capture: no display");
    while (!IsStopped()) {
        const std::uint32_t start = m_clock.now();
        if (m_screen)
            CaptureStep();
        ++m_steps;
        // At 25 fps the period is 40 ms; at 30 fps it is 33 ms, because of integer division.
        const std::uint32_t period = 1000u / std::uint32_t(std::max(1, m_frameRate.load()));
        const std::uint32_t elapsed = m_clock.now() - start;
        // One wait for the rest of the period: a stop or a control message ends it early.
        if (!IsStopped() && elapsed < period)
            m_clock.waitFor(period - elapsed);
    }
    // The display connection is released when the loop ends.
    m_screen.reset();
    return true;
}

void TDesktopCapture::SetSourceRect(const melno::devices::ScreenRect& rect)
{
    // Left and top are stored as 16-bit two's complement in the low halves, and width and height
    // are clamped to 32767 and made even: a width of 1001 is stored as 1000. A packed value of 0
    // means no rectangle is set.
    const auto clamp16 = [](int v) { return std::uint64_t(std::uint16_t(std::clamp(v, -32768, 32767))); };
    const int width = std::clamp(rect.Width(), 0, 32767) & ~1;
    const int height = std::clamp(rect.Height(), 0, 32767) & ~1;
    if (width == 0 || height == 0) {
        m_sourceRect = 0;
        return;
    }
    m_sourceRect = clamp16(rect.left) | (clamp16(rect.top) << 16) | (std::uint64_t(width) << 32) |
                   (std::uint64_t(height) << 48);
}

melno::devices::ScreenRect TDesktopCapture::SourceScreenRect() const
{
    const std::uint64_t packed = m_sourceRect.load();
    // The int16 casts restore negative left and top values.
    const int left = std::int16_t(packed & 0xFFFF);
    const int top = std::int16_t((packed >> 16) & 0xFFFF);
    const int width = int((packed >> 32) & 0xFFFF);
    const int height = int((packed >> 48) & 0xFFFF);
    return {left, top, left + width, top + height};
}

melno::devices::ScreenRect TDesktopCapture::SourceRect(melno::devices::Screen& screen)
{
    switch (SourceMode()) {
    case DesktopSource::WorkArea:
        return screen.WorkArea();
    case DesktopSource::OneWindow: {
        // A packed rectangle takes precedence over the window's own size.
        if (m_sourceRect.load() != 0)
            return SourceScreenRect();
        int w = 0, h = 0;
        if (screen.WindowSize(m_sourceWindow, w, h) != melno::devices::DeviceError::Ok)
            return {};
        // The window is taken at origin 0, 0 with each size rounded down to even.
        return {0, 0, w - (w % 2), h - (h % 2)};
    }
    case DesktopSource::WholeScreen:
    default:
        return {0, 0, screen.Width(), screen.Height()};
    }
}

void TDesktopCapture::FrameSize(int& width, int& height)
{
    // Both sizes stay 0 on any failure.
    width = height = 0;
    auto screen = melno::devices::Screen::Connect(m_displayName.empty() ? nullptr : m_displayName.c_str());
    if (!screen)
        return;
    // With no packed rectangle, window mode grabs once so the reported size matches
    // CaptureWindowDC's cropping.
    if (SourceMode() == DesktopSource::OneWindow && m_sourceRect.load() == 0) {
        TBitmap probe;
        int w = 0, h = 0;
        if (screen->WindowSize(m_sourceWindow, w, h) != melno::devices::DeviceError::Ok)
            return;
        if (CaptureWindowDC(*screen, m_sourceWindow, probe)) {
            width = probe.width;
            height = probe.height;
        }
        return;
    }
    melno::devices::ScreenRect rect = SourceRect(*screen);
    // The source rectangle is clipped to the screen before it is measured.
    rect.left = std::max(rect.left, 0);
    rect.top = std::max(rect.top, 0);
    rect.right = std::min(rect.right, screen->Width());
    rect.bottom = std::min(rect.bottom, screen->Height());
    width = std::max(0, rect.Width());
    height = std::max(0, rect.Height());
}

// Window sizes as the capture has always cut them: windows as wide or as tall as the screen lose a
// border, and the size is made even for the encoder.
bool TDesktopCapture::CaptureWindowDC(melno::devices::Screen& screen, melno::devices::WindowId window, TBitmap& out)
{
    int w = 0, h = 0;
    if (screen.WindowSize(window, w, h) != melno::devices::DeviceError::Ok)
        return false;
    int x = 0, y = 0;
    // A window as wide or as tall as the screen loses its edge: for a 1920 x 1080 screen-sized
    // window, both sizes are multiples of 4, so x = y = 2 and the size becomes 1916 x 1076.
    if (w == screen.Width() || h == screen.Height()) {
        x = y = 1;
        if (w % 4 == 0) {
            x = 2;
            w -= 4;
        }
        if (h % 4 == 0) {
            y = 2;
            h -= 4;
        }
    }
    // Clearing bit 1 and then bit 0 leaves a multiple of 4: 1366 becomes 1364.
    w &= ~2;
    h &= ~2;
    w -= w % 2;
    h -= h % 2;
    if (w <= 0 || h <= 0)
        return false;
    std::vector<std::uint8_t> picture;
    // The grab includes the x, y offset so the crop below can cut the border away.
    if (screen.GrabWindow(window, w + x, h + y, melno::devices::CursorDrawing::Omit, melno::devices::RowOrder::TopDown,
                          picture) != melno::devices::DeviceError::Ok)
        return false;
    out = CropTopDownToBottomUp(picture, w + x, x, y, w, h);
    return true;
}

void TDesktopCapture::CaptureStep()
{
    melno::devices::Screen& screen = *m_screen;
    const melno::devices::ScreenRect rect = SourceRect(screen);
    if (rect.Width() <= 0 || rect.Height() <= 0)
        return;
    // The same bitmap is reused on every step, and delivery may take its pixels.
    TBitmap& bitmap = m_bitmap;
    if (SourceMode() == DesktopSource::OneWindow && m_sourceRect.load() == 0) {
        if (!CaptureWindowDC(screen, m_sourceWindow, bitmap))
            return;
    } else if (!GrabRectInto(screen, rect, bitmap)) {
        return;
    }
    if (bitmap.IsEmpty())
        return;
    if (std::string path = TakeSnapshotPath(); !path.empty())
        SaveBitmapFile(bitmap, path);
    // Drawn before it is delivered: the delivery may take the pixels away.
    if (m_drawingEnabled)
        m_presenter.Present(bitmap.pixels.data(), bitmap.pixels.size(), bitmap.width, bitmap.height);
    if (m_captureEnabled)
        Deliver(bitmap);
}

void TDesktopCapture::Deliver(TBitmap& bitmap)
{
    // The size is recorded before OnFrame, because Frame reads it when it builds the buffer.
    m_frameWidth = bitmap.width;
    m_frameHeight = bitmap.height;
    OnFrame(double(m_clock.now()) / 1000.0, bitmap.pixels);
}

void TDesktopCapture::OnFrame(double time, std::vector<std::uint8_t>& pixels)
{
    // The base class forwards to OnBuffer, which does nothing here.
    OnBuffer(time, pixels.data(), int(pixels.size()));
}

void TDesktopCapture::OnBuffer(double, const std::uint8_t*, int) {}

void TDesktopCapture::SaveSnapshot(const std::string& path, GrabArea area)
{
    if (path.empty())
        return;
    namespace fs = std::filesystem;
    std::string file = path;
    std::error_code error;
    // A trailing separator means a directory: the file is named from the local time as
    // YYYYmmddHHMMSS.bmp. Directory creation errors do not stop the grab.
    if (path.back() == '/' || path.back() == '\\') {
        fs::create_directories(fs::path(path), error);
        char stamp[32];
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local);
        file = path.substr(0, path.size() - 1) + "/" + stamp + ".bmp";
    } else if (fs::path parent = fs::path(path).parent_path(); !parent.empty()) {
        fs::create_directories(parent, error);
    }
    auto screen = melno::devices::Screen::Connect(m_displayName.empty() ? nullptr : m_displayName.c_str());
    if (!screen)
        return;
    // Any area other than the whole screen grabs the work area.
    SaveBitmapFile(area == GrabArea::WholeScreen ? GrabScreen(*screen) : GrabWorkArea(*screen), file);
}

TTDesktopCapture::~TTDesktopCapture()
{
    // The capture thread is stopped before delivery is turned off.
    TDesktopCapture::Stop();
    SetDelivery(false);
}

void TTDesktopCapture::SetOutput(TVideoEncode* encoder)
{
    if (!encoder)
        return;
    // A null encoder is ignored. Otherwise the too-fast and resume subscriptions move from the
    // previous encoder to the new one.
    if (TVideoEncode* previous = m_output.load()) {
        previous->Handle().Unsubscribe(kBufferStreamTooFast, &Handle());
        previous->Handle().Unsubscribe(kBufferResume, &Handle());
    }
    encoder->Handle().Subscribe(kBufferStreamTooFast, &Handle());
    encoder->Handle().Subscribe(kBufferResume, &Handle());
    m_output = encoder;
    encoder->DataQueue().SetLimits(1, 5, 1);
}

bool TTDesktopCapture::Accepts(TVideoEncode* output, std::size_t bytes) const
{
    // The byte limit keeps the size within an int32_t, and a stopped encoder takes nothing.
    return m_delivery && output && bytes > 0 && bytes <= std::size_t(INT32_MAX) && !output->IsStopped();
}

TMBuffer TTDesktopCapture::Frame() const
{
    TMBuffer frame(nullptr, 0, kBufferRawVideo, std::int32_t(platform::GetTickCount()), 0);
    frame.Video().CopyFrom(m_video);
    frame.Video().width = m_frameWidth;
    frame.Video().height = m_frameHeight;
    frame.Video().frameRate = FrameRate();
    return frame;
}

void TTDesktopCapture::OnBuffer(double, const std::uint8_t* data, int bytes)
{
    TVideoEncode* output = m_output.load();
    if (bytes <= 0 || !Accepts(output, std::size_t(bytes)))
        return;
    // Frame builds a buffer with no payload; the data is then copied in, since it is not owned
    // here.
    TMBuffer frame = Frame();
    frame.payload.assign(data, data + bytes);
    output->PushData(std::move(frame));
}

void TTDesktopCapture::OnFrame(double, std::vector<std::uint8_t>& pixels)
{
    TVideoEncode* output = m_output.load();
    if (!Accepts(output, pixels.size()))
        return;
    TMBuffer frame = Frame();
    // The pixels go over by swap instead of a copy; the caller's vector receives the new frame's
    // payload in exchange.
    frame.payload.swap(pixels);
    output->PushData(std::move(frame));
}
