#pragma once
// The text clipboard. Headless it is a string kept in the process; the GTK display installs the
// desktop's clipboard. UI thread.
#include <string>

namespace melno::ui {

class Clipboard {
public:
    class IBackend {
    public:
        virtual ~IBackend() = default;
        virtual void SetText(const std::wstring& text) = 0;
        virtual std::wstring GetText() = 0;
    };
    static void SetBackend(IBackend* backend);
    static void SetText(const std::wstring& text);
    // The clipboard's text, empty when it holds none.
    static std::wstring GetText();
};

} // namespace melno::ui
