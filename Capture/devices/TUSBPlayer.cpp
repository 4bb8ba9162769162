#include "Capture/devices/TUSBPlayer.h"

#include "Capture/CaptureLog.h"

TUSBPlayer::TUSBPlayer()
{
    DataQueue().SetLimits(200, 100, 1);
}

TUSBPlayer::~TUSBPlayer()
{
    m_presenter.Detach();
    m_window = nullptr;
    Stop();
}

void TUSBPlayer::SetWindow(HWND window)
{
    m_window = window;
    if (window)
        m_presenter.Attach(window);
    else
        m_presenter.Detach();
}

bool TUSBPlayer::Run()
{
    if (!m_window)
        return false;
    bool shortLogged = false;
    while (!IsStopped() && m_source.load()) {
        if (DataQueue().Count() == 0) {
            WaitForData(kIdleWait);
            continue;
        }
        TMBuffer frame;
        DataQueue().Pop(&frame);
        if (frame.PayloadSize() == 0)
            continue;
        ++m_consumed;
        DispatchOne();
        const int width = frame.Video().width, height = frame.Video().height;
        // A surface whose window is gone or hidden shows nothing; the frame is consumed all the same.
        if (m_presenter.Present(frame.PayloadData(), frame.PayloadSize(), width, height))
            ++m_drawn;
        else if (!shortLogged && m_presenter.IsAttached()) {
            LOG_WARN(kTagCapture, "preview: frame of %zu bytes is not %dx%d", frame.PayloadSize(), width, height);
            shortLogged = true;
        }
        // At most one frame per 10 ms, as the window is drawn.
        if (WaitForStop(kPreviewFramePeriod))
            break;
    }
    return true;
}
