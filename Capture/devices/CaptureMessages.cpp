/*
 * Shows the capture's modal message boxes with no owner window and an empty title, reporting Yes
 * as true.
 */
#include "Capture/devices/CaptureMessages.h"

#include "ui/core/Kit.h"

void ShowCaptureMessage(const std::wstring& text)
{
    MessageBox(nullptr, text, L"", MB_OK);
}

bool AskCaptureQuestion(const std::wstring& text)
{
    return MessageBox(nullptr, text, L"", MB_YESNO) == IDYES;
}
