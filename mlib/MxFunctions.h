#pragma once
// Plain functions of mlib: bounded copies, text conversions, numbers, hex text, hashes, buffer
// resizing, the program's folder, memory use and an integer sort.
//
// Wide text is UTF-16 (char16_t). The "ANSI" code page is UTF-8 on Linux, so the
// ANSI and UTF-8 forms of a text are the same bytes. "count" sizes are in characters of the
// destination's type, "size" sizes in bytes. Unless a comment says otherwise a NULL pointer
// argument makes a function return NULL (or 0) without touching anything, and every function
// that writes text leaves its destination terminated within the given count or size.
#include "mlib/MxExport.h"

namespace mlib {

// Bounded copies.
MLIB_API char16_t* StrCpyT(char16_t* dst, const char16_t* src, int count);
MLIB_API char16_t* StrCpyW(char16_t* dst, const char16_t* src, int count);
MLIB_API char16_t* t2w(char16_t* dst, const char16_t* src, int count);
MLIB_API char16_t* w2t(char16_t* dst, const char16_t* src, int count);
MLIB_API char16_t* StrCpyNW(char16_t* dst, const char16_t* src, int n, int count);
MLIB_API char16_t* StrT2W(char16_t* dst, const char16_t* src, int count);
MLIB_API char16_t* StrW2T(char16_t* dst, const char16_t* src, int count);
MLIB_API char* lstrcpyA(char* dst, const char* src, int size);
MLIB_API void* Memcpy(void* dst, const void* src, unsigned int size, unsigned int n);
// Copy n bytes unchanged (no code-page conversion).
MLIB_API void* a2t(void* dst, const void* src, int n);
MLIB_API void* a2w(void* dst, const void* src, int n);
MLIB_API void* t2a(void* dst, const void* src, int n);
MLIB_API void* w2a(void* dst, const void* src, int n);

// Code-page conversions. A text that does not fit is cut before the first character that does
// not fit whole.
MLIB_API char16_t* ANSIToWide(char16_t* dst, const char* src, int count);
MLIB_API char* WideToANSI(char* dst, const char16_t* src, int size);
MLIB_API char16_t* StrA2W(char16_t* dst, const char* src, int count);
MLIB_API char* StrW2A(char* dst, const char16_t* src, int size);
MLIB_API char16_t* StrA2T(char16_t* dst, const char* src, int count);
MLIB_API char* StrT2A(char* dst, const char16_t* src, int size);
MLIB_API char16_t* Utf8ToWide(char16_t* dst, const char* src, int count);
MLIB_API char* WideToUtf8(char* dst, const char16_t* src, int size);
MLIB_API char* Utf8ToANSI(char* dst, const char* src, int count);
MLIB_API char* ANSIToUtf8(char* dst, const char* src, int size);
MLIB_API char* U82A(char* dst, const char* src, int size);
MLIB_API char* A2U8(char* dst, const char* src, int size);
MLIB_API char16_t* U82T(char16_t* dst, const char* src, int count);
MLIB_API char* T2U8(char* dst, const char16_t* src, int size);

// Numbers.
MLIB_API int ATOI(const char16_t* text);
MLIB_API long long ATOI64(const char16_t* text);
MLIB_API double ATOF(const char16_t* text);
// The second argument is kept for callers of the original signature; it is not read.
MLIB_API char16_t* ITOA(int value, int unused, char16_t* dst, int count);
MLIB_API char16_t* I64TOA(long long value, char16_t* dst, int count);
MLIB_API char16_t* FTOA(double value, char16_t* dst, int count);
MLIB_API bool IsNumber(const char16_t* text);
MLIB_API int HexCharToDecimal(char16_t c);
// base to the power exponent: 1 for exponent 0, 0 for a negative exponent; saturates at the
// limits of a 64-bit integer.
MLIB_API long long Power(int base, int exponent);
// a / b rounded half away from zero; 0 when b is 0.
MLIB_API long long Divide(long long a, long long b);

// Hex text.
MLIB_API char* ByteToHex(const unsigned char* data, unsigned int len, char* out, unsigned int size,
                         bool spaced);
MLIB_API char16_t* ByteToHexString(const unsigned char* data, int len, char16_t* out,
                                   unsigned int count, bool spaced);
MLIB_API int HexStringToByte(const char16_t* hex, unsigned char* out, int len);

// Hashes of narrow text; NULL gives -1.
MLIB_API int GetStringHashCode(const char* text);
MLIB_API int GetStringHashCodeT(const char16_t* text);
MLIB_API int GetStringHashCodeA(const char* text);
MLIB_API int GetStringHashCodeB(const char* text);

// Buffer resizing. Blocks passed in and returned come from new[] and are freed with delete[].
MLIB_API char* ResizeBufferA(char* p, int size);
MLIB_API char16_t* ResizeBufferT(char16_t* p, int count);
MLIB_API char16_t* ResizeBufferW(char16_t* p, int count);

// The program's folder with a trailing "/" (MELNO_HOME when set, else the executable's folder).
MLIB_API char16_t* GetCurrentPath(char16_t* buf, int count);
// Physical memory in use (total minus available) in mebibytes.
MLIB_API float GetMemory();
// Sorts values[first..last] ascending in place; the result has no meaning.
MLIB_API int QuickSort(int* values, int first, int last);

}  // namespace mlib
