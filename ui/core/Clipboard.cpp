/*
 * Routes text to the installed backend when one is set, otherwise to a string kept in the process;
 * switching backends carries no text over.
 */
#include "ui/core/Clipboard.h"

namespace melno::ui {

namespace {
Clipboard::IBackend* s_backend = nullptr;
std::wstring s_text; // the headless clipboard
} // namespace

void Clipboard::SetBackend(IBackend* backend) { s_backend = backend; }

void Clipboard::SetText(const std::wstring& text)
{
    if (s_backend)
        s_backend->SetText(text);
    else
        s_text = text;
}

std::wstring Clipboard::GetText() { return s_backend ? s_backend->GetText() : s_text; }

} // namespace melno::ui
