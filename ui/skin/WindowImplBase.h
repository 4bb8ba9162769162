#pragma once
// A skinned window: a kit window whose content is a tree of windowless controls built from an XML
// layout in the skin zip (SkinArchive), with its size, minimum size and caption area. The window
// has no WS_CAPTION: the skin draws the caption, and a press in the caption area (not on a
// button or slider) drags the window. Controls tell the window what happened through Notify
// ("windowinit" once the first layout is done, "click", "valuechanged"); the system buttons
// "minbtn", "maxbtn", "restorebtn" and "closebtn" have default actions in OnClick. UI thread.
//
// A derived window names its skin (GetSkinFile, GetSkinFolder, GetResourceID), may create custom
// controls (CreateControl, by the XML element's name), and may delete itself in PostNcDestroy.
#include "ui/core/Controls.h"
#include "ui/core/Wnd.h"
#include "ui/skin/SkinArchive.h"
#include "ui/skin/SkinControls.h"

#include <memory>
#include <string>

namespace melno::skin {

// The resource type of skin zips registered with the kit's resources.
inline constexpr const char* kZipResourceType = "ZIPRES";

class WindowImplBase : public CWnd {
public:
    WindowImplBase();
    ~WindowImplBase() override;

    // Creates the window (a child when `style` has WS_CHILD), builds its controls from the skin of
    // the current resource module and lays them out; the size is the skin's unless `rect` is given.
    // False when the window or the skin cannot be made.
    BOOL Create(HWND parent, const std::wstring& title, DWORD style, DWORD exStyle, const RECT* rect = nullptr);
    using CWnd::Create;
    // Posts WM_CLOSE.
    void Close();

    virtual std::wstring GetWindowClassName() const = 0;
    virtual std::wstring GetSkinFolder() const { return L""; }
    virtual std::wstring GetSkinFile() const = 0;
    virtual UINT GetResourceID() const = 0;

    // Controls of classes the layer does not know; null for none (the element is then skipped).
    virtual CControlUI* CreateControl(const std::wstring& className) { (void)className; return nullptr; }
    // After the controls exist, before the first layout.
    virtual void InitWindow() {}
    virtual void Notify(TNotifyUI& msg);
    // The system buttons' actions.
    virtual void OnClick(TNotifyUI& msg);

    CControlUI* GetRoot() const { return m_root.get(); }
    CControlUI* FindControl(const std::wstring& name) const;
    template <class T>
    T* Find(const std::wstring& name) const { return dynamic_cast<T*>(FindControl(name)); }
    CSize GetInitSize() const { return m_initSize; }
    CSize GetMinInfo() const { return m_minInfo; }
    const CRect& GetCaptionRect() const { return m_caption; }
    std::shared_ptr<SkinArchive> GetArchive() const { return m_archive; }
    // A skin picture (premultiplied), relative to the skin folder.
    std::shared_ptr<CImage> GetImage(const std::string& file) const;
    // Lays the controls out to the client area now.
    void LayoutNow();

    // Notifications from controls.
    void SendNotify(CControlUI* control, const std::wstring& type);
    // A control's area needs painting.
    void InvalidateControl(const CRect& rect);
    // Called by a control that goes away.
    void ControlRemoved(CControlUI* control);

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    bool LoadSkin(std::wstring* error);
    std::unique_ptr<CControlUI> Build(const void* element, CControlUI* parent);
    void HandleMouse(UINT message, CPoint point);
    void SetHot(CControlUI* control);
    void ShowToolTip(CControlUI* control);

    std::shared_ptr<SkinArchive> m_archive;
    std::string m_layoutText;
    std::unique_ptr<CControlUI> m_root;
    CSize m_initSize;
    CSize m_minInfo;
    CRect m_caption;
    std::unique_ptr<CControlUI> m_background; // the window's own picture, under the controls
    CControlUI* m_hot = nullptr;
    CControlUI* m_pressed = nullptr;
    bool m_mouseTracking = false;
    std::unique_ptr<CToolTipCtrl> m_tooltip;
    CControlUI* m_tipFor = nullptr;
    std::shared_ptr<bool> m_alive;
    CFont m_font;
};

} // namespace melno::skin
