#pragma once
// The camera preview: shows one camera, chosen by its index in the camera list, until the user
// closes the dialog. The capture and the preview run on their own threads; the preview draws into
// this dialog, so both stop when the window is destroyed, before it goes away. UI thread.
#include "Capture/devices/TUSBCameraCapture.h"
#include "Capture/devices/TUSBPlayer.h"
#include "ui/core/Dialog.h"

class CBroltVideoDlg : public CDialog {
public:
    CBroltVideoDlg();
    ~CBroltVideoDlg() override;

    BOOL OnInitDialog() override;

    TUSBCameraCapture m_capture;
    TUSBPlayer m_preview;
    int m_cameraIndex = 0; // set by the caller before DoModal

protected:
    void OnDestroy();
    void OnSize(UINT type, int cx, int cy);
    DECLARE_MESSAGE_MAP()

private:
    void StartPreview();
    void StopPreview();
};
