// Resources by (module, type, id) with a current module, headless.
#include "ui/core/Controls.h"
#include "ui/core/Dialog.h"
#include "ui/core/Kit.h"
#include "ui/core/Resources.h"

#include <gtest/gtest.h>

using namespace melno::ui;

namespace {

// A second module name, used as a library that carries its own resources.
constexpr const char* kLibrary = "MelnoMediaUI";

DialogTemplate Template(UINT id, const std::wstring& caption, CSize size)
{
    DialogTemplate t;
    t.id = id;
    t.caption = caption;
    t.size = size;
    return t;
}

// Registers the same ids under the program module and under kLibrary, then checks that each module
// sees only its own entries.
TEST(Resources, TheSameIdsInTwoModules)
{
    // Relies on the process starting with the program module current.
    EXPECT_EQ(ResourceModule::Current(), kProgramResourceModule);
    DialogTemplates::Register(Template(102, L"program", CSize(100, 60)));
    RegisterStringResources({ { 7001, L"程序" } });
    RegisterResource("PNG", 1001, { 1, 2, 3 });
    RegisterIconResource(128, "Skin/program.png");
    {
        ScopedResourceModule library(kLibrary);
        EXPECT_EQ(ResourceModule::Current(), kLibrary);
        DialogTemplates::Register(Template(102, L"library", CSize(200, 120)));
        RegisterStringResources({ { 7001, L"播放器" } });
        RegisterResource("ZIPRES", 131, { 'P', 'K' });
        // An absolute path, which IconPath leaves as it is.
        RegisterIconResource(128, "/opt/library/icon.png");
    }
    // The scope's destructor has put the program module back.
    EXPECT_EQ(ResourceModule::Current(), kProgramResourceModule);

    struct Case {
        std::string module;
        std::wstring caption;
        std::wstring text;
        size_t pngBytes;  // ("PNG", 1001), 0 when absent
        bool zip;         // ("ZIPRES", 131)
        std::string icon; // IconPath(LoadIcon(128)) ends with it
    };
    // The PNG exists only in the program module (3 bytes) and the ZIPRES only in the library's, so
    // each row also proves that the other module's entry is invisible.
    const Case cases[] = {
        { kProgramResourceModule, L"program", L"程序", 3, false, "/Skin/program.png" },
        { kLibrary, L"library", L"播放器", 0, true, "/opt/library/icon.png" },
    };
    for (const Case& c : cases) {
        // Switching to the program module while it is already current still works, so both rows go
        // through the same code.
        ScopedResourceModule current(c.module);
        auto dialog = DialogTemplates::Find(102);
        ASSERT_TRUE(dialog) << c.module;
        EXPECT_EQ(dialog->caption, c.caption);
        EXPECT_EQ(LoadStringResource(7001), c.text);
        EXPECT_EQ(LoadStringResource(7002), std::nullopt);
        ResourceBytes png = FindResource("PNG", 1001);
        EXPECT_EQ(png ? png->size() : 0u, c.pngBytes) << c.module;
        EXPECT_EQ(FindResource("ZIPRES", 131) != nullptr, c.zip) << c.module;
        EXPECT_EQ(FindResource("png", 1001), nullptr) << "types compare exactly";
        HICON icon = LoadIcon(128);
        ASSERT_NE(icon, nullptr);
        const std::string path = IconPath(icon);
        // Only the end is checked because IconPath puts the program folder in front of a relative
        // path.
        EXPECT_TRUE(path.ends_with(c.icon)) << path;
        EXPECT_EQ(path.front(), '/');
        EXPECT_EQ(LoadIcon(129), nullptr);
    }
    // A module nobody registered into has nothing.
    ScopedResourceModule empty("Nobody");
    // With "Nobody" current, the dialog and icon registered under the other two modules are not
    // found.
    EXPECT_FALSE(DialogTemplates::Find(102));
    EXPECT_EQ(LoadIcon(128), nullptr);
}

TEST(Resources, MenusLoadWithTheirSubMenus)
{
    // One top-level item holding a sub-menu of three items, the middle one a separator.
    RegisterMenuResource({ 171,
                           { { MF_STRING, 0, L"托盘",
                               { { MF_STRING, 32775, L"显示主窗口", {} },
                                 { MF_SEPARATOR, 0, L"", {} },
                                 { MF_STRING, 32776, L"退出程序", {} } } } } });
    CMenu menu;
    // No menu 170 is registered, so loading fails.
    EXPECT_FALSE(menu.LoadMenu(170));
    ASSERT_TRUE(menu.LoadMenu(171));
    ASSERT_EQ(menu.Items().size(), 1u);
    // Indexes past the end or below zero give null rather than failing.
    EXPECT_EQ(menu.GetSubMenu(1), nullptr);
    EXPECT_EQ(menu.GetSubMenu(-1), nullptr);
    CMenu* sub = menu.GetSubMenu(0);
    ASSERT_NE(sub, nullptr);
    ASSERT_EQ(sub->Items().size(), 3u);
    EXPECT_EQ(sub->Items()[0].id, 32775u);
    EXPECT_EQ(sub->Items()[2].text, L"退出程序");
    EXPECT_EQ(sub->GetSubMenu(0), nullptr);
    {
        ScopedResourceModule library(kLibrary);
        CMenu other;
        // Menu 171 was registered under the program module only, so the library module cannot load
        // it.
        EXPECT_FALSE(other.LoadMenu(171));
    }
    EXPECT_TRUE(menu.DestroyMenu());
    EXPECT_TRUE(menu.Items().empty());
    EXPECT_EQ(menu.GetSubMenu(0), nullptr);
}

// Records the wParam of every WM_SETICON it sees before passing the message on.
class IconRecorder : public CWnd {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_SETICON)
            seen.push_back(wParam);
        return CWnd::WindowProc(message, wParam, lParam);
    }
    std::vector<WPARAM> seen;
};

TEST(Resources, WindowIconsGoThroughWmSetIcon)
{
    RegisterIconResource(300, "Skin/a.png");
    RegisterIconResource(301, "Skin/b.png");
    HICON a = LoadIcon(300), b = LoadIcon(301);
    IconRecorder w;
    ASSERT_TRUE(w.Create(L"w", WS_POPUP, CRect(0, 0, 10, 10), nullptr));
    // Each size starts with no icon, so the first set of each returns null.
    EXPECT_EQ(w.SetIcon(a, TRUE), nullptr);
    EXPECT_EQ(w.SetIcon(b, FALSE), nullptr);
    EXPECT_EQ(w.SetIcon(b, TRUE), a); // the one before
    EXPECT_EQ(w.GetIcon(TRUE), b);
    EXPECT_EQ(w.GetIcon(FALSE), b);
    EXPECT_EQ(Kit::Icon(w.m_hWnd, true), b);
    // One WM_SETICON per SetIcon call, with TRUE sent as ICON_BIG and FALSE as ICON_SMALL.
    EXPECT_EQ(w.seen, (std::vector<WPARAM> { ICON_BIG, ICON_SMALL, ICON_BIG }));
    // Re-registering keeps the handle and changes what it shows.
    RegisterIconResource(300, "Skin/c.png");
    EXPECT_EQ(LoadIcon(300), a);
    // IconPath reads the node's current path, so the old handle now reports c.png.
    EXPECT_TRUE(IconPath(a).ends_with("/Skin/c.png"));
}

} // namespace
