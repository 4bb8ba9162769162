#pragma once
// The tool bar's parts from other libraries, behind a narrow door: the volume panels with the level
// meter, and the answer card, so the tool bar's own header needs neither library's. UI thread.
#include "ui/core/WinDefs.h"

#include <functional>
#include <memory>

class CWnd;
class VolumePanels;

struct ToolBarVolumeDeleter {
    void operator()(VolumePanels* panels) const;
};
using ToolBarVolume = std::unique_ptr<VolumePanels, ToolBarVolumeDeleter>;

// The speaker panel, then the microphone panel, then the meter (control 1103), on `toolBar`. The
// thumbs send to the window `paneWindow` gives at each send (null: none).
ToolBarVolume CreateToolBarVolume(CWnd* toolBar, std::function<HWND()> paneWindow);
// The common layout's places in the tool bar's client rectangle.
void LayoutToolBarVolume(VolumePanels& panels, const CRect& client);
// Hides the speaker panel's pop-up, then the microphone panel's, where they exist.
void HideToolBarVolumePopups(VolumePanels& panels);
// Whether a shown volume pop-up covers the screen point.
bool ToolBarVolumePopupHolds(const VolumePanels& panels, const CPoint& screenPoint);

// The answer card of the tool bar's command: the teacher's card, or a student's, on `display`;
// `display` becomes the cards' display window when none is set.
void OpenToolBarAnswerCard(CWnd* display, bool teacher);
