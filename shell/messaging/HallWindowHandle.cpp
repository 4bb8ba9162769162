/*
 * Holds the hall window handle atomically for any thread to read, and hands each store to the
 * upload code.
 */
#include "shell/messaging/HallWindowHandle.h"

#include "services/upload/UploadWindows.h"

#include <atomic>

namespace {

std::atomic<HWND> s_hall { nullptr };

} // namespace

HWND HallWindowHandle() { return s_hall.load(); }

void StoreHallWindowHandle(HWND hall)
{
    s_hall.store(hall);
    SetHallWindowHandle(hall);
}
