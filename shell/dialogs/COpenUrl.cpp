/*
 * Runs the URL dialog. At start, m_editText is put into the edit and focus goes there. OK copies
 * the edit's text into m_address before the dialog ends.
 */
#include "shell/dialogs/COpenUrl.h"

#include "resources/ResourceIds.h"

COpenUrl::COpenUrl() : CDialogEx(melno::resources::IDD_OPENURL) {}

BOOL COpenUrl::OnInitDialog()
{
    CDialogEx::OnInitDialog();
    UpdateData(FALSE);
    // Typing goes to the edit from the start.
    if (CWnd* edit = GetDlgItem(melno::resources::IDC_URL_EDIT)) {
        edit->SetFocus();
        // FALSE tells the dialog framework that focus was already set here.
        return FALSE;
    }
    return TRUE;
}

void COpenUrl::UpdateData(BOOL save)
{
    CWnd* edit = GetDlgItem(melno::resources::IDC_URL_EDIT);
    if (!edit)
        return;
    if (save)
        m_editText = edit->GetWindowText();
    else
        edit->SetWindowText(m_editText);
}

void COpenUrl::OnOK()
{
    UpdateData(TRUE);
    m_address = m_editText;
    CDialogEx::OnOK();
}
