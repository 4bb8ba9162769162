#include "shell/widgets/ImageEx.h"

#include "ui/core/Gdi.h"

namespace melno::widgets {

void ExitSignal::Set()
{
    std::lock_guard lock(m_lock);
    m_set = true;
    m_changed.notify_all();
}

bool ExitSignal::IsSet() const
{
    std::lock_guard lock(m_lock);
    return m_set;
}

bool ExitSignal::WaitFor(std::chrono::milliseconds delay)
{
    std::unique_lock lock(m_lock);
    return m_changed.wait_for(lock, delay, [&] { return m_set; });
}

void ExitSignal::Wait()
{
    std::unique_lock lock(m_lock);
    m_changed.wait(lock, [&] { return m_set; });
}

namespace {
class RealClock : public IFrameClock {
public:
    bool WaitFrame(ExitSignal& exit, std::chrono::milliseconds delay) override { return exit.WaitFor(delay); }
};
} // namespace

} // namespace melno::widgets

using namespace melno::widgets;

ImageEx::ImageEx(const std::wstring& path, bool)
{
    m_pause.Set(); // not paused
    // A GIF larger than the largest picture, four bytes a pixel, is no animation we play.
    constexpr std::size_t kMaxFileBytes = static_cast<std::size_t>(melno::ui::kMaxPicturePixels) * 4;
    if (auto bytes = melno::ui::ReadFileBytes(melno::ui::ToUtf8(path), kMaxFileBytes))
        m_image = melno::ui::DecodeAnimation(*bytes);
    if (!m_image)
        return; // missing or not a picture: no frames, never animated
    m_frameCount = static_cast<unsigned>(m_image->frames.size());
    for (auto& frame : m_image->frames)
        m_frameDelays.push_back(frame.delayUnits.value_or(kMinimumDelayUnits));
    m_initialised = true;
}

ImageEx::~ImageEx() { Stop(); }

int ImageEx::FrameDelayUnits(unsigned frame) const
{
    // Never read past the table: a frame without an entry waits the minimum.
    return frame < m_frameDelays.size() ? m_frameDelays[frame] : kMinimumDelayUnits;
}

std::uint64_t ImageEx::PresentedFrames() const { return m_surface ? m_surface->PresentedCount() : 0; }

bool ImageEx::InitAnimation(HWND owner, CPoint position)
{
    m_owner = owner;
    m_position = position;
    if (!m_initialised || !IsAnimated() || m_thread.joinable() || m_exit.IsSet())
        return false;
    m_surface = melno::ui::WorkerSurface::Create(owner, CRect(position, CSize(GetWidth(), GetHeight())));
    if (!m_surface)
        return false;
    if (!m_clock)
        m_clock = std::make_shared<RealClock>();
    m_thread = std::thread([this] { Run(); });
    return true;
}

void ImageEx::PresentFrame(unsigned frame)
{
    const auto& pixels = m_image->frames[frame].pixels;
    m_surface->Present(pixels.data(), m_image->width, m_image->height, m_image->width * 4);
}

void ImageEx::Run()
{
    try {
        m_currentFrame = 0;
        while (true) {
            m_pause.Wait();
            PresentFrame(m_currentFrame);
            auto delay = std::chrono::milliseconds(FrameDelayUnits(m_currentFrame) * 10);
            if (m_clock->WaitFrame(m_exit, delay))
                break;
            m_currentFrame = (m_currentFrame + 1) % m_frameCount;
        }
    } catch (const std::exception&) {
        // Nothing the thread does throws; a failure ends the animation.
    }
}

void ImageEx::Stop()
{
    std::lock_guard lock(m_stopLock);
    if (m_thread.joinable()) {
        if (IsAnimated() && m_paused) {
            m_pause.Set();
            m_paused = false;
        }
        m_exit.Set();
        // The thread never waits for the UI thread, so this join ends promptly from any thread.
        m_thread.join();
    }
    m_surface.reset();
}
