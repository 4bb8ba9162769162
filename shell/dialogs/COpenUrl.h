#pragma once
// The URL dialog: an address typed into its edit comes back in m_address when it ends with IDOK.
// UI thread.
#include "ui/core/Dialog.h"

#include <string>

class COpenUrl : public CDialogEx {
public:
    COpenUrl();

    BOOL OnInitDialog() override;
    void OnOK() override;

    std::wstring m_address;  // the result read after IDOK
    std::wstring m_editText; // exchanged with the edit

protected:
    // save: the edit into m_editText, else m_editText into the edit.
    void UpdateData(BOOL save);
};
