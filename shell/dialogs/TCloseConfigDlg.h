#pragma once
// The close-behaviour dialog: asks whether the hall's close button hides the program or exits it,
// and whether to remember the answer for the current user. Drawn entirely from the pictures in
// "Skin/CloseConfig/" of the program folder; dragged by its top strip. UI thread.
#include "shell/widgets/SkinItems.h"
#include "shell/widgets/TImage.h"
#include "ui/core/Dialog.h"

#include <string>

class CConfigDB;

class TCloseConfigDlg : public CDialogEx {
public:
    // database: where a remembered choice is stored; the process-wide settings database by default.
    explicit TCloseConfigDlg(CConfigDB* database = nullptr);

    BOOL OnInitDialog() override;

    // The answer the hall reads after IDOK: true when the user chose to exit.
    bool ExitChosen() const { return m_exit.m_checked; }

    static constexpr int kWidth = 341;
    static constexpr int kHeight = 196;
    static constexpr int kDragStripHeight = 26;

    TSkinCheckItem m_hide;     // id 0, selected at first
    TSkinCheckItem m_exit;     // id 1
    TSkinCheckItem m_remember; // checked at first
    TSkinButtonItem m_close;
    TSkinButtonItem m_ok;
    TSkinButtonItem m_cancel;
    TImage m_background;
    CRect m_dragStrip{0, 0, kWidth, kDragStripHeight};
    // The pictures' folder, with a trailing separator.
    std::wstring m_skinFolder;

protected:
    void OnPaint();
    void OnLButtonDown(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    DECLARE_MESSAGE_MAP()

private:
    void OnCloseClicked(void*);
    void OnOkClicked(void*);
    void OnCancelClicked(void*);
    void OnOptionToggled(void* id);
    std::wstring Picture(const wchar_t* name) const { return m_skinFolder + name; }

    CConfigDB* m_database;
};
