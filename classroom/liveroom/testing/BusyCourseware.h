#pragma once
// Test helper: the courseware display of a display area kept busy by a real conversion (the
// stand-in office program) that waits for its release. UI thread.
#include "av/office/TBroltPPt.h"
#include "av/office/testing/OfficeStandIn.h"
#include "classroom/courseware/TCourseDisplayDialog.h"
#include "runtime/TestSupport.h"
#include "ui/core/Kit.h"
#include "ui/core/Services.h"

#include <chrono>
#include <fstream>

namespace melno::test {

class BusyCourseware {
public:
    // Opens a presentation through the file dialog `dialogs` answers; busy when this returns.
    BusyCourseware(TCourseDisplayDialog& view, ui::ScriptedDialogProvider& dialogs)
        : m_view(view)
    {
        std::ofstream(m_dir.Path() / "deck.pptx") << "presentation";
        WriteColourPdf(m_dir.Path() / "one.pdf", {0x2040D0});
        StandInOffice office;
        office.pdf = m_dir.Path() / "one.pdf";
        office.releaseFile = m_dir.Path() / "release";
        WriteStandInOffice(m_dir.Path() / "office", office);
        OfficeSettings settings;
        settings.program = (m_dir.Path() / "office").string();
        settings.profileFolder = m_dir.Path() / "profile";
        settings.bound = std::chrono::seconds(20);
        view.m_slideFolder = m_dir.Path() / "Course";
        view.SetOfficeFactory([settings] { return std::make_unique<TBroltPPt>(settings); });
        dialogs.AnswerFileDialog((m_dir.Path() / "deck.pptx").wstring());
        view.OpenPresentation();
    }
    // Lets the conversion end (one slide) and waits for it.
    ~BusyCourseware() { Release(); }
    void Release()
    {
        std::ofstream(m_dir.Path() / "release") << "go";
        if (::IsWindow(m_view.m_hWnd))
            ui::Kit::RunUntil([&] { return !m_view.IsBusy(); }, std::chrono::seconds(20));
    }

private:
    TCourseDisplayDialog& m_view;
    testsupport::TempDir m_dir{"busy-courseware"};
};

} // namespace melno::test
