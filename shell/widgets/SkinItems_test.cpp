/*
 * Tests for the window-less skin items, driving them by calling their handlers directly rather
 * than through window messages. A Receiver stores each event's argument so the tests can check how
 * many events fired and what they carried. The fixture gives a button item placed in the parent
 * window with both of its events wired up.
 */
#include "shell/widgets/SkinItems.h"

#include "shell/widgets/WidgetFixture.h"

using namespace melno::test;

namespace {
class Receiver {
public:
    std::vector<CPoint> clicks, hovers;
    std::vector<std::intptr_t> toggles;
    // The button events pass a CPoint*; the point is copied, since it belongs to the caller's
    // stack.
    void OnClick(void* p) { clicks.push_back(*static_cast<CPoint*>(p)); }
    void OnHover(void* p) { hovers.push_back(*static_cast<CPoint*>(p)); }
    // The toggle event passes the identifier itself, so it is cast back to an integer, not
    // dereferenced.
    void OnToggle(void* id) { toggles.push_back(reinterpret_cast<std::intptr_t>(id)); }
};

class SkinItemTest : public WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        item.m_owner = parent.m_hWnd;
        item.m_rect = CRect(10, 10, 50, 30);
        item.m_clickEvent.Add(&receiver, &Receiver::OnClick);
        item.m_hoverEvent.Add(&receiver, &Receiver::OnHover);
    }
    TSkinButtonItem item;
    Receiver receiver;
};
} // namespace

TEST_F(SkinItemTest, HiddenOrDisabledItemsIgnoreThePointer)
{
    // The first pass hides the item and the second disables it; both flags are restored at the end
    // of each pass so the passes do not overlap.
    for (auto hide : {true, false}) {
        (hide ? item.m_visible : item.m_enabled) = false;
        item.OnMouseMove({20, 20});
        EXPECT_FALSE(item.OnClick({20, 20}));
        EXPECT_EQ(item.m_state, 0);
        item.m_visible = item.m_enabled = true;
    }
    EXPECT_TRUE(receiver.clicks.empty());
    EXPECT_TRUE(receiver.hovers.empty());
}

TEST_F(SkinItemTest, StatesFollowThePointer)
{
    // Each step applies one pointer action, then checks the state and the running counts of hover
    // and click events.
    struct Step {
        enum { Move, Click } action;
        CPoint at;
        int wantState;
        std::size_t wantHovers, wantClicks;
    } steps[] = {
        {Step::Move, {20, 20}, 1, 1, 0},  {Step::Move, {21, 20}, 1, 2, 0}, {Step::Click, {21, 20}, 2, 2, 1},
        {Step::Move, {22, 20}, 2, 3, 1},  // pressed stays pressed and still reports hover
        {Step::Move, {80, 80}, 0, 3, 1},  // leaving resets
        {Step::Click, {80, 80}, 0, 3, 1}, // outside: nothing
    };
    // Trace: entering (20, 20) goes to hover with one hover event, a second move inside adds a
    // hover, a click presses and fires the first click, a move while pressed adds a hover but
    // stays pressed, leaving to (80, 80) resets to normal, and a click outside changes nothing.
    for (auto& s : steps) {
        if (s.action == Step::Move)
            item.OnMouseMove(s.at);
        else
            item.OnClick(s.at);
        EXPECT_EQ(item.m_state, s.wantState) << s.at.x;
        EXPECT_EQ(receiver.hovers.size(), s.wantHovers) << s.at.x;
        EXPECT_EQ(receiver.clicks.size(), s.wantClicks) << s.at.x;
    }
    // The click event carried the point of the click step.
    EXPECT_EQ(receiver.clicks[0], CPoint(21, 20));
}

TEST_F(SkinItemTest, DrawsTheStatePictureStretchedOverItsRectangle)
{
    WritePng(folder.Path("n.png"), 2, 2, 255, 0, 0, 255);
    WritePng(folder.Path("h.png"), 2, 2, 0, 255, 0, 255);
    // The null third path leaves the pressed picture unloaded.
    item.LoadImages(folder.WPath("n.png").c_str(), folder.WPath("h.png").c_str(), nullptr);
    EXPECT_TRUE(item.m_pressed.IsNull());
    CClientDC dc(&parent);
    item.Draw(item.StateImage(), &dc);
    // (40, 25) lies inside the 40x20 rectangle at (10, 10), so the stretched 2x2 normal picture
    // must cover it.
    EXPECT_EQ(dc.GetPixelArgb(40, 25), Opaque(255, 0, 0));
    // The move inside turns the state to hover, so StateImage now returns the green picture.
    item.OnMouseMove({20, 20});
    item.Draw(item.StateImage(), &dc);
    EXPECT_EQ(dc.GetPixelArgb(40, 25), Opaque(0, 255, 0));
}

TEST_F(SkinItemTest, CheckItemTogglesFromBoxOrLabelWithItsIdentifier)
{
    TSkinCheckItem check;
    check.m_owner = parent.m_hWnd;
    check.m_id = 1;
    // The box and the label are next to each other, so a click anywhere on the row from x 57 to
    // 118 toggles.
    check.m_boxRect = CRect(57, 75, 68, 86);
    check.m_labelRect = CRect(68, 75, 118, 86);
    check.m_toggleEvent.Add(&receiver, &Receiver::OnToggle);
    // (10, 10) is in neither rectangle: no toggle and no event.
    EXPECT_FALSE(check.OnClick({10, 10}));
    EXPECT_FALSE(check.m_checked);
    EXPECT_TRUE(check.OnClick({100, 80})); // label
    EXPECT_TRUE(check.m_checked);
    EXPECT_TRUE(check.OnClick({60, 80})); // box
    EXPECT_FALSE(check.m_checked);
    // Both toggles carried identifier 1, one from the label and one from the box.
    EXPECT_EQ(receiver.toggles, (std::vector<std::intptr_t>{1, 1}));
}
