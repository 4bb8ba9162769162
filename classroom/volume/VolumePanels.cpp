/*
 * Builds the tool bar's speaker and microphone volume panels and its level meter, then places them
 * and handles their pop-ups. The constructor creates both panels, then adopts or creates the meter
 * window. Layout positions whichever of these have windows, and HidePopups and PopupHolds act on
 * whichever panels exist. Everything here runs on the UI thread and needs the tool bar window to
 * exist for any child to be created.
 */
#include "classroom/volume/VolumePanels.h"

#include "resources/ResourceIds.h"
#include "ui/core/Kit.h"

using namespace melno::resources;

VolumePanels::VolumePanels(CWnd* toolBar, VolumeSeams seams)
{
    // Both panels are built even with no tool bar window; they then stay without windows, and
    // Layout skips them.
    m_speaker = CreatePanel(toolBar, true, seams);
    m_microphone = CreatePanel(toolBar, false, seams);
    if (!toolBar || !toolBar->m_hWnd)
        return;
    // If the tool bar already holds control 1103, that control is subclassed, so the meter's paint
    // handler draws it and no duplicate is created.
    if (toolBar->GetDlgItem(VolumeLoudness::kControlId))
        m_meter.SubclassDlgItem(VolumeLoudness::kControlId, toolBar);
    else
        m_meter.Create(L"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(0, 0, 52, 35), toolBar,
                       VolumeLoudness::kControlId);
}

// The meter (a member) goes after the panels; it unregisters before its window goes.
VolumePanels::~VolumePanels()
{
    // The panels are released in the reverse of their creation order.
    m_microphone.reset();
    m_speaker.reset();
}

std::unique_ptr<TVolumeButtonDialog> VolumePanels::CreatePanel(CWnd* toolBar, bool speaker, const VolumeSeams& seams)
{
    std::unique_ptr<TVolumeButtonDialog> panel;
    if (speaker)
        panel = std::make_unique<TVolumeButtonDialog>(IDD_VOLUME_SPEAKER_PANEL, IDC_SPEAKER_NORMAL, IDC_SPEAKER_MUTED,
                                                      L"VolumeTool.png", L"VolumeToolOn.png", L"BanVolume.png",
                                                      L"BanVolumeOn.png", IDD_VOLUME_SPEAKER_BACK,
                                                      IDD_VOLUME_SPEAKER_SLIDER, kVolumeSpeaker, toolBar, seams);
    else
        panel = std::make_unique<TVolumeButtonDialog>(IDD_VOLUME_MIC_PANEL, IDC_MIC_NORMAL, IDC_MIC_MUTED,
                                                      L"MicTool.png", L"MicToolOn.png", L"BanMic.png", L"BanMicOn.png",
                                                      IDD_VOLUME_MIC_BACK, IDD_VOLUME_MIC_SLIDER, kVolumeMicrophone,
                                                      toolBar, seams);
    // A panel whose window was not created is still returned; callers check m_hWnd before using
    // it.
    if (!toolBar || !toolBar->m_hWnd || !panel->Create(panel->m_templateId, toolBar))
        return panel;
    // A placeholder size and position, kept until Layout moves the panel.
    panel->MoveWindow(0, 0, 35, 35);
    panel->ShowWindow(SW_SHOW);
    return panel;
}

void VolumePanels::Layout(const CRect& client)
{
    const int left = client.left, top = client.top;
    if (m_speaker && m_speaker->m_hWnd)
        m_speaker->MoveWindow(left + 700, top + 8, 35, 35, TRUE);
    if (m_microphone && m_microphone->m_hWnd)
        m_microphone->MoveWindow(left + 738, top + 8, 35, 35, TRUE);
    // Only the meter is shown here; the panels keep their own visibility.
    if (m_meter.m_hWnd) {
        m_meter.MoveWindow(left + 776, top + 8, 52, 35, TRUE);
        m_meter.ShowWindow(SW_SHOW);
    }
}

void VolumePanels::HidePopups()
{
    if (m_speaker)
        m_speaker->HidePopup();
    if (m_microphone)
        m_microphone->HidePopup();
}

bool VolumePanels::PopupHolds(const CPoint& screenPoint) const
{
    // The speaker panel is checked first, and the first shown pop-up that covers the point
    // decides.
    for (const TVolumeButtonDialog* panel : {m_speaker.get(), m_microphone.get()}) {
        if (!panel || !panel->IsPopupVisible())
            continue;
        CRect popup;
        // GetWindowRect gives screen coordinates, matching `screenPoint`.
        panel->Popup()->GetWindowRect(&popup);
        if (popup.PtInRect(screenPoint))
            return true;
    }
    return false;
}
