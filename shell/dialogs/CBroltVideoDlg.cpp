#include "shell/dialogs/CBroltVideoDlg.h"

#include "resources/ResourceIds.h"

BEGIN_MESSAGE_MAP(CBroltVideoDlg, CDialog)
ON_WM_SIZE()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CBroltVideoDlg::CBroltVideoDlg() : CDialog(melno::resources::IDD_VIDEOPREVIEW) {}

CBroltVideoDlg::~CBroltVideoDlg()
{
    // Finds both threads stopped when the window went first.
    StopPreview();
}

BOOL CBroltVideoDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    StartPreview();
    return TRUE;
}

void CBroltVideoDlg::StartPreview()
{
    m_capture.index = m_cameraIndex;
    m_capture.Close();
    // A camera that cannot be opened leaves the dialog empty.
    if (!m_capture.OpenByIndex(m_cameraIndex))
        return;
    m_capture.Stop();
    m_capture.Start();
    m_preview.Stop();
    m_capture.AddOutput(&m_preview);
    m_preview.SetWindow(m_hWnd);
    m_preview.SetSource(&m_capture);
    m_preview.Start();
}

void CBroltVideoDlg::StopPreview()
{
    m_capture.RemoveOutput(&m_preview);
    m_capture.Stop();
    m_preview.Stop();
    m_preview.SetWindow(nullptr);
}

void CBroltVideoDlg::OnDestroy()
{
    // The preview draws into this window: its thread ends before the window does.
    StopPreview();
    CDialog::OnDestroy();
}

void CBroltVideoDlg::OnSize(UINT type, int cx, int cy) { CDialog::OnSize(type, cx, cy); }
