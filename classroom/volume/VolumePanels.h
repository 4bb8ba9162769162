#pragma once
// The tool bar's volume controls in one place: the speaker panel, the microphone panel and the
// level meter, created on the tool bar window and placed by its layout. UI thread.
//
//   m_volume = std::make_unique<VolumePanels>(this, seams);   // OnInitDialog
//   m_volume->Layout(client);                                  // every layout
//   m_volume->HidePopups();                                    // a click on the bar, hiding the bar
#include "classroom/volume/VolumeControls.h"
#include "classroom/volume/VolumeLoudness.h"

#include <memory>

class VolumePanels {
public:
    // Creates the speaker panel (template 166), then the microphone panel (165), each a shown child
    // of `toolBar`, and the meter: the tool bar's control 1103 when it has one, else a new child
    // with that id. The panels' pop-ups are created on their first click.
    VolumePanels(CWnd* toolBar, VolumeSeams seams);
    ~VolumePanels();
    VolumePanels(const VolumePanels&) = delete;
    VolumePanels& operator=(const VolumePanels&) = delete;

    // Places them in the tool bar's client rectangle: the speaker panel at (L+700, T+8), the
    // microphone panel at (L+738, T+8), 35 x 35 each (their visibility unchanged), and the meter
    // at (L+776, T+8), 52 x 35, shown.
    void Layout(const CRect& client);
    // Hides the speaker panel's pop-up, then the microphone panel's, where they exist.
    void HidePopups();
    // Whether a shown pop-up covers the screen point.
    bool PopupHolds(const CPoint& screenPoint) const;

    TVolumeButtonDialog* SpeakerPanel() const { return m_speaker.get(); }
    TVolumeButtonDialog* MicrophonePanel() const { return m_microphone.get(); }
    VolumeLoudness& Meter() { return m_meter; }

private:
    std::unique_ptr<TVolumeButtonDialog> CreatePanel(CWnd* toolBar, bool speaker, const VolumeSeams& seams);

    VolumeLoudness m_meter;
    std::unique_ptr<TVolumeButtonDialog> m_speaker;
    std::unique_ptr<TVolumeButtonDialog> m_microphone;
};
