#pragma once
// The few Win32 value types that cross our layers: window handles, message ids and their parameters.
// The window kit (ui/) gives them meaning; lower layers (runtime registries) only store and pass them.
#include <cstdint>

struct HWND__;
using HWND = HWND__*;           // opaque window handle, owned by the window kit
using UINT = unsigned int;
using DWORD = std::uint32_t;
using WORD = std::uint16_t;
using BYTE = std::uint8_t;
using BOOL = int;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using COLORREF = std::uint32_t; // 0x00BBGGRR

constexpr UINT WM_USER = 0x0400;
#ifndef TRUE
constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;
#endif
