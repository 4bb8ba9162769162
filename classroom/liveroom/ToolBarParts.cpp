/*
 * Passes the tool bar's volume calls to VolumePanels and its answer-card command to the
 * AnswerCardController singleton, so callers hold only the ToolBarVolume handle.
 * CreateToolBarVolume builds the panels with the pane-window seam, and the deleter is defined here
 * because deleting needs VolumePanels as a complete type.
 */
#include "classroom/liveroom/ToolBarParts.h"

#include "classroom/answercard/AnswerCardController.h"
#include "classroom/volume/VolumePanels.h"

void ToolBarVolumeDeleter::operator()(VolumePanels* panels) const { delete panels; }

ToolBarVolume CreateToolBarVolume(CWnd* toolBar, std::function<HWND()> paneWindow)
{
    VolumeSeams seams;
    seams.paneWindow = std::move(paneWindow);
    return ToolBarVolume(new VolumePanels(toolBar, std::move(seams)));
}

void LayoutToolBarVolume(VolumePanels& panels, const CRect& client) { panels.Layout(client); }

void HideToolBarVolumePopups(VolumePanels& panels) { panels.HidePopups(); }

bool ToolBarVolumePopupHolds(const VolumePanels& panels, const CPoint& screenPoint)
{
    return panels.PopupHolds(screenPoint);
}

void OpenToolBarAnswerCard(CWnd* display, bool teacher)
{
    AnswerCardController& cards = AnswerCardController::Instance();
    if (teacher)
        cards.OpenTeacherCard(display);
    else
        cards.OpenStudentCard(display);
    // Only a created window's handle is passed on; a null display or one without a window leaves
    // the cards' display window untouched.
    if (display && display->m_hWnd)
        cards.SetDisplayWindow(display->m_hWnd);
}
