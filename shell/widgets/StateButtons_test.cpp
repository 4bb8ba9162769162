/*
 * Tests for the owner-drawn state buttons and CTransParentButton, driving them with synthetic
 * mouse input and reading the pixels that reach the parent window. They check each state's picture
 * or fill, click versus drag, alpha blending over the captured background, ownership of lent
 * pictures, check toggling with owner callbacks, focus and click routing, and the tooltip.
 * Pictures are written to a temporary folder; colours are compared as opaque ARGB values.
 */
#include "shell/widgets/StateButtons.h"

#include "shell/widgets/TransParentButton.h"
#include "shell/widgets/WidgetFixture.h"

using namespace melno::test;
using melno::ui::MouseAction;

namespace {

constexpr UINT kId = 100;
// A 40x30 button at (20, 20); kInside lies within it.
const CRect kRect(20, 20, 60, 50);
const CPoint kInside(30, 30);

class StateButtonTest : public WidgetTest {};

class FakeAnswerCard : public CAnswerCardDlg {
public:
    std::vector<std::pair<HWND, int>> checked, unchecked;
    // Records each call with its window and value so the tests can check the values sent to the
    // owner.
    int OnOptionUnchecked(HWND button, int zero) override
    {
        unchecked.emplace_back(button, zero);
        return 1;
    }
    int OnOptionChecked(HWND button, int value) override
    {
        checked.emplace_back(button, value);
        return 1;
    }
};

} // namespace

TEST_F(StateButtonTest, TButtonDrawsEachStatesPictureOrFill)
{
    WritePng(folder.Path("n.png"), 4, 4, 255, 0, 0, std::nullopt);
    WritePng(folder.Path("p.png"), 4, 4, 0, 255, 0, std::nullopt);
    WritePng(folder.Path("d.png"), 4, 4, 0, 0, 128, std::nullopt);
    TButton button;
    button.m_fillColours[kStateHover] = RGB(255, 255, 0);
    ASSERT_TRUE(button.Create(L"", WS_CHILD | WS_VISIBLE, kRect, &parent, kId));
    // Created as a plain child window, the button still ends up owner-drawn through
    // PreSubclassWindow.
    EXPECT_EQ(button.GetStyle() & BS_TYPEMASK, BS_OWNERDRAW);
    button.SetBitmaps(folder.WPath("n.png"), L"", folder.WPath("p.png"), folder.WPath("d.png"));
    Pump();
    EXPECT_EQ(Pixel(30, 30), Opaque(255, 0, 0)); // normal
    // The hover state is checked only after m_hovered is set, because WM_MOUSEHOVER arrives
    // asynchronously.
    Hover(kInside, [&] { return button.m_hovered; });
    EXPECT_EQ(Pixel(30, 30), Opaque(255, 255, 0)); // no hover picture: the hover fill
    Mouse(MouseAction::Press, kInside);
    EXPECT_EQ(Pixel(30, 30), Opaque(0, 255, 0)); // pressed
    Mouse(MouseAction::Release, kInside);
    button.EnableWindow(FALSE);
    Pump();
    EXPECT_EQ(Pixel(30, 30), Opaque(0, 0, 128)); // disabled
    // Four empty paths: every state without a picture, the fill colour shows.
    button.SetBitmaps(L"", L"", L"", L"");
    for (auto& image : button.m_images)
        EXPECT_TRUE(image.IsNull());
    // Enabling and moving away returns to the normal state, whose fill is the default white.
    button.EnableWindow(TRUE);
    Mouse(MouseAction::Move, {150, 100});
    Pump();
    EXPECT_EQ(Pixel(30, 30), Opaque(255, 255, 255));
}

TEST_F(StateButtonTest, AStillPressIsAClickAndADragMovesTheButton)
{
    TButton button;
    ASSERT_TRUE(button.Create(L"", WS_CHILD | WS_VISIBLE, kRect, &parent, kId));
    // A press and release without movement is a plain click: one BN_CLICKED to the parent.
    Click(kInside);
    ASSERT_EQ(parent.commands.size(), 1u);
    EXPECT_EQ(parent.commands[0], std::make_pair(kId, BN_CLICKED));
    Mouse(MouseAction::Press, kInside);
    // Dragging by (40, 30) from (20, 20) moves the button to (60, 50); it keeps its 40x30 size,
    // which the first move stored, and the drag sends no click.
    Mouse(MouseAction::Move, {70, 60});
    Mouse(MouseAction::Release, {70, 60});
    EXPECT_EQ(parent.commands.size(), 1u);
    CRect r;
    button.GetWindowRect(&r);
    EXPECT_EQ(r, CRect(60, 50, 100, 80));
    EXPECT_EQ(button.m_offsetX, 60);
    EXPECT_EQ(button.m_fixedWidth, 40);
    // Without the move flag a press never moves it.
    button.m_moveFlag = false;
    Mouse(MouseAction::Press, {70, 60});
    Mouse(MouseAction::Move, {10, 10});
    Mouse(MouseAction::Release, {10, 10});
    button.GetWindowRect(&r);
    EXPECT_EQ(r, CRect(60, 50, 100, 80));
}

TEST_F(StateButtonTest, TImageButtonDrawsOverTheCapturedBackground)
{
    WritePng(folder.Path("half.png"), 4, 4, 255, 0, 0, 128);
    TImageButton button;
    ASSERT_TRUE(button.Create(L"", WS_CHILD | WS_VISIBLE, kRect, &parent, kId));
    // Only the normal state has a picture; the other three paths are empty.
    button.LoadImages(folder.WPath("half.png"), L"", L"", L"");
    Pump();
    EXPECT_TRUE(button.m_backgroundCaptured);
    // Red at half alpha over the parent's blue.
    const std::uint32_t blended = Opaque(128, 0, 127);
    EXPECT_EQ(Pixel(30, 30), blended);
    // Showing a shared picture again and again gives the same pixels: premultiplied once only.
    TImage shared;
    ASSERT_EQ(shared.Load(folder.WPath("half.png")), 0);
    for (int i = 0; i < 3; ++i) {
        // The first pass deletes the four owned pictures, as shared is not among them; after that
        // shared stays lent and is drawn unchanged.
        button.SetImages(&shared, nullptr, nullptr, nullptr);
        button.Invalidate();
        Pump();
    }
    EXPECT_EQ(Pixel(30, 30), blended);
}

TEST_F(StateButtonTest, PremultiplyImageLeavesA24BitPictureAlone)
{
    WritePng(folder.Path("rgb.png"), 2, 2, 200, 100, 50, std::nullopt);
    WritePng(folder.Path("argb.png"), 2, 2, 200, 100, 50, 128);
    TImageButton button;
    button.LoadImages(folder.WPath("argb.png"), folder.WPath("rgb.png"), L"", L"");
    // Slot 1 holds the 24-bit picture, so premultiplying must leave its first pixel as it was.
    auto before = *static_cast<std::uint32_t*>(button.m_images[1]->GetPixelAddress(0, 0));
    button.PremultiplyImage(1);
    EXPECT_EQ(*static_cast<std::uint32_t*>(button.m_images[1]->GetPixelAddress(0, 0)), before);
    button.PremultiplyImage(7); // out of range: nothing
    button.PremultiplyImage(2); // no bitmap: nothing
}

TEST_F(StateButtonTest, CheckButtonTogglesAndTellsItsOwnerUnlessLocked)
{
    WritePng(folder.Path("off.png"), 4, 4, 128, 128, 128, 255);
    WritePng(folder.Path("on.png"), 4, 4, 0, 200, 0, 200);
    FakeAnswerCard card;
    TImageCheckButton option(&card);
    option.m_value = 3;
    ASSERT_TRUE(option.Create(L"", WS_CHILD | WS_VISIBLE, kRect, &parent, kId));
    // Only the normal picture of each set is given, so the hover state shows just the background.
    option.LoadUncheckedImages(folder.WPath("off.png"), L"", L"", L"");
    option.LoadCheckedImages(folder.WPath("on.png"), L"", L"", L"");
    // Without the move flag a click cannot turn into a drag.
    option.m_moveFlag = false;
    Pump();
    EXPECT_EQ(Pixel(30, 30), Opaque(128, 128, 128));

    Click(kInside);
    ASSERT_EQ(card.checked.size(), 1u);
    EXPECT_EQ(card.checked[0], std::make_pair(option.m_hWnd, 3));
    EXPECT_EQ(option.m_checkedState, 1);
    // Moving away leaves the hover state, whose empty picture would otherwise show only the
    // background.
    Mouse(MouseAction::Move, {150, 100});
    const std::uint32_t checkedPixel = Pixel(30, 30);
    // Green at alpha 200 over blue: green becomes 200 times 200/255, which truncates to 156, and
    // blue becomes 255 times 55/255, which is 55.
    EXPECT_EQ(checkedPixel, Opaque(0, 156, 55)); // green at alpha 200 over blue
    EXPECT_EQ(parent.commands.size(), 1u);       // the parent still gets its click

    // The second click unchecks and reports 0 instead of m_value.
    Click(kInside);
    ASSERT_EQ(card.unchecked.size(), 1u);
    EXPECT_EQ(card.unchecked[0], std::make_pair(option.m_hWnd, 0));
    // Toggling again and again does not darken the checked picture.
    for (int i = 0; i < 4; ++i)
        Click(kInside);
    Mouse(MouseAction::Move, {150, 100});
    // Four more toggles from unchecked end unchecked; the next click checks again, so the checked
    // picture is drawn once more.
    EXPECT_EQ(option.m_checkedState, 0);
    Click(kInside);
    Mouse(MouseAction::Move, {150, 100});
    // The same pixel after repeated toggles shows the checked set was not premultiplied again.
    EXPECT_EQ(Pixel(30, 30), checkedPixel);

    // Locking the state: a click changes nothing and tells the owner nothing.
    option.m_checkedState = 2;
    auto checks = card.checked.size(), unchecks = card.unchecked.size();
    Click(kInside);
    EXPECT_EQ(card.checked.size(), checks);
    EXPECT_EQ(card.unchecked.size(), unchecks);
    EXPECT_EQ(option.m_checkedState, 2);

    option.m_checkedState = 1;
    // SetUnchecked resets and repaints without calling the owner, so the unchecked count stays the
    // same.
    option.SetUnchecked();
    EXPECT_EQ(option.m_checkedState, 0);
    EXPECT_EQ(card.unchecked.size(), unchecks);
    EXPECT_EQ(Pixel(30, 30), Opaque(128, 128, 128));
}

namespace {
class FocusReceiver : public TKillFoucusButtonItem {
public:
    std::vector<HWND> seen;
    void OnButtonKillFocus(HWND newFocus) override { seen.push_back(newFocus); }
};
class VolumePanel : public TVolumeButtonDialogBackBase {
public:
    HWND normal = nullptr;
    int normalClicks = 0, mutedClicks = 0;
    HWND NormalButtonWindow() const override { return normal; }
    void OnNormalButtonClick() override { ++normalClicks; }
    void OnMutedButtonClick() override { ++mutedClicks; }
};
} // namespace

TEST_F(StateButtonTest, KillFocusButtonReportsTheNewFocusAndRoutesClicksByVisibility)
{
    TKillFocusButton button;
    TButton other;
    ASSERT_TRUE(button.Create(L"", WS_CHILD | WS_VISIBLE, kRect, &parent, kId));
    ASSERT_TRUE(other.Create(L"", WS_CHILD | WS_VISIBLE, CRect(100, 20, 140, 50), &parent, kId + 1));
    button.m_moveFlag = false;
    button.SetFocus();
    // Focus leaves the button before any receiver is set, so nothing is recorded; only the second
    // loss is seen.
    other.SetFocus(); // no receiver: nothing to call
    FocusReceiver receiver;
    button.m_focusReceiver = &receiver;
    button.SetFocus();
    other.SetFocus();
    ASSERT_EQ(receiver.seen.size(), 1u);
    EXPECT_EQ(receiver.seen[0], other.m_hWnd);

    VolumePanel panel;
    panel.normal = other.m_hWnd;
    button.m_volumePanel = &panel;
    // The panel's normal window is visible, so the click goes to the normal action; once it is
    // hidden, it goes to the muted one.
    Click(kInside);
    EXPECT_EQ(panel.normalClicks, 1);
    other.ShowWindow(SW_HIDE);
    Click(kInside);
    EXPECT_EQ(panel.mutedClicks, 1);
}

TEST_F(StateButtonTest, TransparentButtonKeepsItsFirstBackgroundAndGetsHotOnlyWhenEnabled)
{
    CTransParentButton button;
    ASSERT_TRUE(button.Create(L"", WS_CHILD | WS_VISIBLE, kRect, &parent, kId));
    Pump();
    EXPECT_TRUE(button.m_backgroundCaptured);
    // The button captured the parent's blue when it was first painted.
    EXPECT_EQ(Pixel(40, 35), Opaque(0, 0, 255));
    // The parent turns red; the button still shows the blue it captured, and no border (flat, not hot).
    parent.colour = RGB(255, 0, 0);
    parent.Invalidate();
    Pump();
    EXPECT_EQ(Pixel(40, 35), Opaque(0, 0, 255));
    // (20, 20) is the button's corner, still blue because a button that is not hot draws no frame;
    // (100, 100) is outside and shows the new red.
    EXPECT_EQ(Pixel(20, 20), Opaque(0, 0, 255));
    EXPECT_EQ(Pixel(100, 100), Opaque(255, 0, 0));

    button.EnableWindow(FALSE);
    Pump();
    Mouse(MouseAction::Move, kInside);
    // A disabled button does not become hot under the pointer.
    EXPECT_FALSE(button.m_hot);
    button.EnableWindow(TRUE);
    Mouse(MouseAction::Move, {31, 31});
    EXPECT_TRUE(button.m_hot);
    EXPECT_EQ(button.m_state, 0);
    // Hot and flat: a raised frame, highlight top-left, shadow bottom-right.
    EXPECT_EQ(Pixel(20, 20), Opaque(255, 255, 255));
    // (59, 49) is the bottom-right pixel inside the 40x30 rectangle, where the shadow of the
    // raised frame lies.
    EXPECT_EQ(Pixel(59, 49), Opaque(160, 160, 160));
}

TEST_F(StateButtonTest, TransparentButtonCaptionSitsAtTheSamePlaceEnabledOrNot)
{
    CTransParentButton button;
    button.m_textColour = RGB(255, 255, 255);
    ASSERT_TRUE(button.Create(L"Go", WS_CHILD | WS_VISIBLE, CRect(20, 20, 120, 60), &parent, kId));
    button.m_drawBorder = false;
    Pump();
    auto bounds = [&](std::uint32_t background) {
        // The box starts inverted so the first differing pixel sets all four edges; an empty
        // result keeps left above right.
        CRect box(1000, 1000, -1, -1);
        for (int y = 20; y < 60; ++y)
            for (int x = 20; x < 120; ++x)
                if (Pixel(x, y) != background)
                    box = CRect(std::min<int>(box.left, x), std::min<int>(box.top, y), std::max<int>(box.right, x),
                                std::max<int>(box.bottom, y));
        return box;
    };
    CRect enabled = bounds(Opaque(0, 0, 255));
    // Makes sure some caption pixels were found before comparing the bounds.
    ASSERT_LT(enabled.left, enabled.right);
    button.EnableWindow(FALSE);
    Pump();
    CRect disabled = bounds(Opaque(0, 0, 255));
    // The embossed copy adds one pixel down and right.
    EXPECT_EQ(disabled.left, enabled.left);
    EXPECT_EQ(disabled.top, enabled.top);
    EXPECT_EQ(disabled.right, enabled.right + 1);
}

TEST_F(StateButtonTest, TImageButtonShowsEachStatesPictureOverItsBackground)
{
    WritePng(folder.Path("n.png"), 4, 4, 255, 0, 0, 255);
    WritePng(folder.Path("h.png"), 4, 4, 0, 255, 0, 255);
    WritePng(folder.Path("p.png"), 4, 4, 255, 255, 0, 255);
    WritePng(folder.Path("d.png"), 4, 4, 128, 128, 128, 255);
    TImageButton button;
    ASSERT_TRUE(button.Create(L"", WS_CHILD | WS_VISIBLE, kRect, &parent, kId));
    button.m_moveFlag = false;
    button.LoadImages(folder.WPath("n.png"), folder.WPath("h.png"), folder.WPath("p.png"), folder.WPath("d.png"));
    Pump();
    EXPECT_EQ(Pixel(30, 30), Opaque(255, 0, 0));
    Hover(kInside, [&] { return button.m_hovered; });
    EXPECT_EQ(Pixel(30, 30), Opaque(0, 255, 0));
    Mouse(MouseAction::Press, kInside);
    EXPECT_EQ(Pixel(30, 30), Opaque(255, 255, 0));
    Mouse(MouseAction::Release, kInside);
    Mouse(MouseAction::Move, {150, 100});
    button.EnableWindow(FALSE);
    Pump();
    EXPECT_EQ(Pixel(30, 30), Opaque(128, 128, 128));
    // Not transparent and no picture: the state's fill colour on the button face.
    button.SetImages(nullptr, nullptr, nullptr, nullptr);
    button.m_transparent = false;
    button.m_fillColours[kStateDisabled] = RGB(10, 20, 30);
    button.Invalidate();
    Pump();
    EXPECT_EQ(Pixel(30, 30), Opaque(10, 20, 30));
}

TEST_F(StateButtonTest, TooltipShowsWhileThePointerRestsOnTheButton)
{
    TButton button;
    ASSERT_TRUE(button.Create(L"", WS_CHILD | WS_VISIBLE, kRect, &parent, kId));
    // The tooltip is created by the test, standing in for the owner; the button only relays
    // messages to it.
    ASSERT_TRUE(button.m_toolTip.Create(&parent));
    button.m_toolTip.AddTool(&button, L"设置");
    Mouse(MouseAction::Move, kInside);
    // The tooltip shows after its own delay, so the test waits until it reports this button's
    // tool.
    ASSERT_TRUE(melno::ui::Kit::RunUntil([&] { return button.m_toolTip.ShownTool() == button.m_hWnd; },
                                         std::chrono::seconds(5)));
    EXPECT_TRUE(button.m_toolTip.IsWindowVisible());
    EXPECT_EQ(button.m_toolTip.GetWindowText(), L"设置");
    // A press relayed to the tooltip hides it at once.
    Mouse(MouseAction::Press, kInside); // a press hides it
    EXPECT_EQ(button.m_toolTip.ShownTool(), nullptr);
    EXPECT_FALSE(button.m_toolTip.IsWindowVisible());
    Mouse(MouseAction::Release, kInside);
}
