#pragma once
// The widget demo: a skinned dialog with every widget of the kit, used by the demo program and by
// the display test that clicks through it.
#include "shell/widgets/BaseButtons.h"
#include "shell/widgets/ImageEx.h"
#include "shell/widgets/SkinItems.h"
#include "shell/widgets/StateButtons.h"
#include "shell/widgets/TransParentButton.h"
#include "ui/core/Dialog.h"

#include <array>
#include <memory>
#include <string>

namespace melno::demo {

constexpr UINT IDD_WIDGET_DEMO = 7001;
constexpr UINT IDC_SETTINGS = 1001, IDC_UPLOAD = 1002, IDC_SUBMIT = 1003, IDC_CLOSE = 1004, IDC_PROMPT = 1005,
               IDC_OPTION_A = 1011;

// Where things are, in client pixels (the test clicks at these).
inline const CRect kOptionRects[4] = {{20, 60, 68, 92}, {78, 60, 126, 92}, {136, 60, 184, 92}, {194, 60, 242, 92}};
inline const CRect kSubmitRect(20, 150, 120, 180);
inline const CRect kCloseRect(300, 8, 336, 44);
inline const CRect kRememberBox(20, 110, 37, 126);
inline const CRect kRememberLabel(37, 110, 180, 126);
inline const CPoint kLoadingAt(260, 140);
constexpr COLORREF kBackground = RGB(238, 244, 245);

// Registers the dialog's template (idempotent).
void RegisterDemoTemplate();

class DemoDialog : public CDialogEx, public CAnswerCardDlg {
public:
    explicit DemoDialog(std::wstring skinFolder);
    ~DemoDialog() override;

    BOOL OnInitDialog() override;
    int OnOptionUnchecked(HWND button, int zero) override;
    int OnOptionChecked(HWND button, int value) override;

    std::wstring PromptText() const;
    int Submitted() const { return m_submitted; }
    bool RememberChecked() const { return m_remember.m_checked; }

    void OnSubmit();
    void OnClose();
    void OnPaint();
    void OnLButtonUp(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    void OnRememberToggled(void*);

private:
    std::wstring Skin(const std::wstring& name) const { return m_skin + name; }
    std::wstring m_skin;
    TButton m_settings;
    TImageButton m_upload;
    std::array<std::unique_ptr<TImageCheckButton>, 4> m_options;
    CTransParentButton m_submit;
    BroltNewBaseButton m_close;
    TSkinCheckItem m_remember;
    std::unique_ptr<ImageEx> m_loading;
    int m_submitted = 0;
    DECLARE_MESSAGE_MAP()
};

} // namespace melno::demo
