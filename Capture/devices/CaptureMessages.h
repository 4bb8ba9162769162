#pragma once
// The capture code's modal message boxes (their fixed texts), through the window kit's dialog
// service: on a worker thread the box is shown by the UI thread and the worker waits for it.
#include <string>

// OK only; returns when the box is closed.
void ShowCaptureMessage(const std::wstring& text);
// Yes/No; true for Yes.
bool AskCaptureQuestion(const std::wstring& text);
