#pragma once
// The hall window's handle, stored once the hall window exists; null until then. The IM login makes
// it the XMPP client's notify window, and the upload manager posts to it.
//
// Any thread may read it; the hall stores it on the UI thread.
#include "platform/WinTypes.h"

HWND HallWindowHandle();

// Stores the handle for the IM login and hands it to the upload manager too; null forgets it.
void StoreHallWindowHandle(HWND hall);
