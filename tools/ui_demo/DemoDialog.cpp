/*
 * Builds and runs the widget demo dialog. RegisterDemoTemplate registers the template under
 * IDD_WIDGET_DEMO, and OnInitDialog then subclasses each template item into its skinned widget and
 * moves it to its exact pixel rectangle. OnOptionChecked keeps at most one of the four options
 * checked, enables Submit and shows the chosen letter. OnOptionUnchecked disables Submit and
 * restores the prompt. The remember item is painted by OnPaint and fed left-button releases by
 * OnLButtonUp. The loading animation starts last in OnInitDialog and is torn down first in the
 * destructor.
 */
#include "tools/ui_demo/DemoDialog.h"

#include "ui/core/Kit.h"

namespace melno::demo {

using namespace melno::ui;

void RegisterDemoTemplate()
{
    // 344 x 190 pixels with the fixed dialog base (6 x 13): 229 x 117 dialog units.
    DialogTemplate t;
    t.id = IDD_WIDGET_DEMO;
    t.size = {229, 117};
    t.caption = L"控件演示";
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    // Converts client pixels to dialog units with truncating integer division; with a horizontal
    // base of 6, a left edge of 20 pixels becomes 20*4/6 = 13 units.
    auto units = [](const CRect& px) {
        return CRect(px.left * 4 / kDialogBaseX, px.top * 8 / kDialogBaseY, px.right * 4 / kDialogBaseX,
                     px.bottom * 8 / kDialogBaseY);
    };
    t.items.push_back({DialogItemKind::Button, IDC_SETTINGS, L"", units({20, 8, 56, 44}), WS_CHILD | WS_VISIBLE});
    t.items.push_back({DialogItemKind::Button, IDC_UPLOAD, L"", units({66, 8, 102, 44}), WS_CHILD | WS_VISIBLE});
    // Option buttons take consecutive ids from IDC_OPTION_A, so option i is IDC_OPTION_A + i here
    // and in OnInitDialog.
    for (int i = 0; i < 4; ++i)
        t.items.push_back({DialogItemKind::Button, IDC_OPTION_A + i, L"", units(kOptionRects[i]), WS_CHILD | WS_VISIBLE});
    t.items.push_back({DialogItemKind::Button, IDC_SUBMIT, L"提交", units(kSubmitRect), WS_CHILD | WS_VISIBLE});
    t.items.push_back({DialogItemKind::Button, IDC_CLOSE, L"", units(kCloseRect), WS_CHILD | WS_VISIBLE});
    t.items.push_back({DialogItemKind::Static, IDC_PROMPT, L"请选择后答题", units({20, 128, 250, 146}),
                       WS_CHILD | WS_VISIBLE});
    DialogTemplates::Register(t);
}

BEGIN_MESSAGE_MAP(DemoDialog, CDialogEx)
ON_BN_CLICKED(IDC_SUBMIT, &DemoDialog::OnSubmit)
ON_BN_CLICKED(IDC_CLOSE, &DemoDialog::OnClose)
ON_WM_PAINT()
ON_WM_LBUTTONUP()
ON_WM_MOUSEMOVE()
END_MESSAGE_MAP()

DemoDialog::DemoDialog(std::wstring skinFolder) : CDialogEx(IDD_WIDGET_DEMO), m_skin(std::move(skinFolder))
{
    for (auto& option : m_options)
        option = std::make_unique<TImageCheckButton>(this);
}

DemoDialog::~DemoDialog()
{
    // The animation goes first: its thread presents into this window.
    m_loading.reset();
}

BOOL DemoDialog::OnInitDialog()
{
    SetBackgroundColor(kBackground);
    // Dialog units round the rectangles: place the controls at their exact pixels.
    auto place = [&](CWnd& control, const CRect& r) { control.MoveWindow(r); };

    m_settings.SubclassDlgItem(IDC_SETTINGS, this);
    m_settings.SetBitmaps(Skin(L"设置-普通.png"), Skin(L"设置-悬浮.png"), Skin(L"设置-点击.png"), Skin(L"设置-不可用.png"));
    m_settings.m_moveFlag = false;
    place(m_settings, {20, 8, 56, 44});

    m_upload.SubclassDlgItem(IDC_UPLOAD, this);
    m_upload.LoadImages(Skin(L"上传-有点-普通.png"), Skin(L"上传-有点-悬浮.png"), Skin(L"上传-有点-点击.png"),
                        Skin(L"上传-有点-不可用.png"));
    m_upload.m_moveFlag = false;
    place(m_upload, {66, 8, 102, 44});

    const wchar_t letters[] = L"ABCD";
    for (int i = 0; i < 4; ++i) {
        auto& option = *m_options[i];
        option.SubclassDlgItem(IDC_OPTION_A + i, this);
        // Each option's images are named by its letter; option 2 uses the base demo/选项C, with one
        // unchecked set and one checked set of four states each.
        std::wstring base = L"demo/选项" + std::wstring(1, letters[i]);
        option.LoadUncheckedImages(Skin(base + L"-普通.png"), Skin(base + L"-悬浮.png"), Skin(base + L"-点击.png"),
                                   Skin(base + L"-不可用.png"));
        option.LoadCheckedImages(Skin(base + L"-选中-普通.png"), Skin(base + L"-选中-悬浮.png"),
                                 Skin(base + L"-选中-点击.png"), Skin(base + L"-选中-不可用.png"));
        // m_value is the option's index from 0 to 3, the same range that OnOptionChecked accepts.
        option.m_value = i;
        option.m_moveFlag = false;
        place(option, kOptionRects[i]);
    }

    m_submit.SubclassDlgItem(IDC_SUBMIT, this);
    m_submit.m_flat = false;
    m_submit.m_textColour = RGB(20, 90, 100);
    m_submit.m_font.CreateFont(16, 700, L"微软雅黑");
    place(m_submit, kSubmitRect);
    // Submit starts disabled. Only a valid OnOptionChecked enables it, and OnOptionUnchecked
    // disables it again.
    m_submit.EnableWindow(FALSE);

    m_close.SubclassDlgItem(IDC_CLOSE, this);
    m_close.LoadImages(Skin(L"关闭-普通.png"), Skin(L"关闭-点击.png"), Skin(L"关闭-悬浮.png"), Skin(L"关闭-不可用.png"));
    place(m_close, kCloseRect);

    if (CWnd* prompt = GetDlgItem(IDC_PROMPT))
        prompt->MoveWindow(20, 128, 230, 18);

    m_remember.m_owner = m_hWnd;
    m_remember.m_id = 7;
    // These are the same rectangles that OnPaint draws, so the item's box and label match what is
    // on screen.
    m_remember.m_boxRect = kRememberBox;
    m_remember.m_labelRect = kRememberLabel;
    m_remember.m_image.Load(Skin(L"CloseConfig/勾选图.png"));
    PremultiplyAlpha(&m_remember.m_image);
    m_remember.m_toggleEvent.Add(this, &DemoDialog::OnRememberToggled);

    // The animation is started last, once the window it presents into has a handle.
    m_loading = std::make_unique<ImageEx>(Skin(L"loading.gif"));
    m_loading->InitAnimation(m_hWnd, kLoadingAt);
    return TRUE;
}

int DemoDialog::OnOptionUnchecked(HWND, int)
{
    // Unchecking leaves no answer chosen, so Submit is disabled and the prompt goes back to its
    // initial text.
    m_submit.EnableWindow(FALSE);
    if (CWnd* prompt = GetDlgItem(IDC_PROMPT))
        prompt->SetWindowText(L"请选择后答题");
    return 1;
}

int DemoDialog::OnOptionChecked(HWND button, int value)
{
    // Walks all four options: the one whose handle matches button is noted, and any other option
    // that is checked gets unchecked, so a new choice replaces the old one.
    bool found = false;
    for (auto& option : m_options) {
        if (option->m_hWnd == button)
            found = true;
        else if (option->m_checkedState == 1)
            option->SetUnchecked();
    }
    CWnd* prompt = GetDlgItem(IDC_PROMPT);
    // An unknown button or a value outside 0 to 3 resets the prompt but leaves Submit in whatever
    // state it was.
    if (!found || value < 0 || value > 3) {
        if (prompt)
            prompt->SetWindowText(L"请选择后答题");
        return 1;
    }
    m_submit.EnableWindow(TRUE);
    if (prompt)
        prompt->SetWindowText(std::wstring(L"您选择的答案是 : ") + L"ABCD"[value]);
    return 1;
}

std::wstring DemoDialog::PromptText() const
{
    CWnd* prompt = GetDlgItem(IDC_PROMPT);
    // Returns an empty string when the prompt control is missing.
    return prompt ? prompt->GetWindowText() : std::wstring();
}

void DemoDialog::OnSubmit() { ++m_submitted; }

void DemoDialog::OnClose()
{
    // A modal run ends with IDCANCEL, which UiDemo turns into exit status 0. A modeless dialog
    // destroys its own window instead.
    if (IsModal())
        EndDialog(IDCANCEL);
    else
        DestroyWindow();
}

void DemoDialog::OnPaint()
{
    CPaintDC dc(this);
    // The box is filled white with a grey frame, and the tick image covers it only when the item
    // is checked and the image has loaded.
    CRect box = kRememberBox;
    dc.FillSolidRect(box, RGB(255, 255, 255));
    dc.FrameRect(box, RGB(120, 120, 120));
    if (m_remember.m_checked && !m_remember.m_image.IsNull())
        m_remember.m_image.Draw(&dc, box);
    CRect label = kRememberLabel;
    // The label rectangle starts where the box ends at 37, and the text is drawn from 43 so it
    // stays clear of the box.
    label.left += 6;
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(RGB(40, 40, 40));
    dc.DrawText(L"记住我的选择", &label, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
}

void DemoDialog::OnLButtonUp(UINT, CPoint point)
{
    // The remember item sees every left-button release first, and Default then lets the dialog's
    // normal handling run.
    m_remember.OnClick(point);
    Default();
}

void DemoDialog::OnMouseMove(UINT, CPoint) { Default(); }

// Registered as the toggle handler in OnInitDialog; it does nothing.
void DemoDialog::OnRememberToggled(void*) {}

} // namespace melno::demo
