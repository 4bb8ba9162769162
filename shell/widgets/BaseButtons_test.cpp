/*
 * Checks the image buttons pixel by pixel on the fixture's parent window, whose background reads
 * blue unless a test recolours it. SetUp writes three 4×4 PNGs: half-transparent red for normal,
 * green for hover and white for disabled. It also resets the shared paint alternation so that each
 * test starts like a fresh run.
 */
#include "shell/widgets/BaseButtons.h"

#include "shell/widgets/WidgetFixture.h"

using namespace melno::test;
using melno::ui::MouseAction;

namespace {
// (30,30) lies inside this rectangle and (150,100) outside it.
const CRect kRect(20, 20, 60, 50);
const CPoint kInside(30, 30);

class BaseButtonTest : public WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        BroltNewBaseButton::ResetPaintAlternation();
        WritePng(folder.Path("n.png"), 4, 4, 255, 0, 0, 128); // half-transparent red
        WritePng(folder.Path("h.png"), 4, 4, 0, 255, 0, 255);
        WritePng(folder.Path("d.png"), 4, 4, 255, 255, 255, 255);
    }
};
// Red 255 at alpha 128 premultiplies to 128, and blue keeps 255 × 127/255 = 127.
const std::uint32_t kRedOverBlue = Opaque(128, 0, 127);
} // namespace

TEST_F(BaseButtonTest, LoadImagesNeedsTheFirstPathAndEveryGivenPicture)
{
    BroltNewBaseButton button;
    // An empty first path fails before any picture is touched, so the fresh button's slots all
    // stay empty.
    EXPECT_FALSE(button.LoadImages(L"", folder.WPath("h.png"), L"", L""));
    for (auto& image : button.m_images)
        EXPECT_TRUE(image.IsNull());
    EXPECT_FALSE(button.LoadImages(folder.WPath("n.png"), folder.WPath("missing.png"), L"", L""));
    EXPECT_TRUE(button.LoadImages(folder.WPath("n.png"), L"", folder.WPath("h.png"), L""));
    EXPECT_TRUE(button.m_images[kBroltPressed].IsNull());
    EXPECT_FALSE(button.m_images[kBroltHover].IsNull());
}

TEST_F(BaseButtonTest, NewBaseButtonPicksItsPictureByState)
{
    BroltNewBaseButton button;
    ASSERT_TRUE(button.Create(L"", WS_CHILD | WS_VISIBLE, kRect, &parent, 1));
    button.LoadImages(folder.WPath("n.png"), L"", folder.WPath("h.png"), L"");
    Pump();
    EXPECT_EQ(Pixel(30, 30), kRedOverBlue);
    // Pressed, no pressed picture: only the background.
    Mouse(MouseAction::Press, kInside);
    // With a normal picture present, pressing picks the empty pressed slot, so only the copied
    // background shows.
    EXPECT_EQ(Pixel(30, 30), Opaque(0, 0, 255));
    Mouse(MouseAction::Release, kInside);
    // Waits until WM_MOUSEHOVER has set m_hovered before the green hover picture is read.
    Hover({31, 31}, [&] { return button.m_hovered; });
    EXPECT_EQ(Pixel(30, 30), Opaque(0, 255, 0));
    Mouse(MouseAction::Move, {150, 100});
    EXPECT_FALSE(button.m_hovered);
    // Disabled without a disabled picture: the normal one.
    button.EnableWindow(FALSE);
    Pump();
    EXPECT_EQ(Pixel(30, 30), kRedOverBlue);
    button.LoadImages(folder.WPath("n.png"), L"", L"", folder.WPath("d.png"));
    button.Invalidate();
    Pump();
    EXPECT_EQ(Pixel(30, 30), Opaque(255, 255, 255));
}

TEST_F(BaseButtonTest, RepaintsComposeOnACleanCopyOfTheBackground)
{
    // Two buttons: the first paint of the run and the others go different ways.
    BroltNewBaseButton first, button;
    ASSERT_TRUE(first.Create(L"", WS_CHILD | WS_VISIBLE, CRect(100, 20, 140, 50), &parent, 1));
    ASSERT_TRUE(button.Create(L"", WS_CHILD | WS_VISIBLE, kRect, &parent, 2));
    button.LoadImages(folder.WPath("n.png"), L"", L"", L"");
    first.LoadImages(folder.WPath("n.png"), L"", L"", L"");
    // The rounds cover the run's first draw and the alternating parent invalidations. Composing
    // the half-transparent red over an earlier draw instead of the clean copy would read redder
    // than 128,0,127.
    for (int i = 0; i < 5; ++i) {
        button.Invalidate();
        first.Invalidate();
        Pump();
        ASSERT_EQ(Pixel(30, 30), kRedOverBlue) << "paint " << i;
        ASSERT_EQ(Pixel(110, 30), kRedOverBlue) << "paint " << i;
    }
    // m_refreshAlways retakes the copy at each paint, and the result must stay the same.
    button.m_refreshAlways = true;
    for (int i = 0; i < 3; ++i) {
        button.Invalidate();
        Pump();
        ASSERT_EQ(Pixel(30, 30), kRedOverBlue) << "refresh-always paint " << i;
    }
}

TEST_F(BaseButtonTest, ResizingTheParentTakesAFreshCopyAfterTheNextPaint)
{
    BroltNewBaseButton button;
    ASSERT_TRUE(button.Create(L"", WS_CHILD | WS_VISIBLE, kRect, &parent, 1));
    button.LoadImages(folder.WPath("n.png"), L"", L"", L"");
    Pump();
    button.Invalidate();
    Pump();
    EXPECT_TRUE(button.m_hasCopy);
    parent.colour = RGB(0, 0, 0);
    // The first Pump after the resize paints with the old blue copy and then drops it. The paint
    // after Invalidate copies the now black parent, so half red over black gives 128,0,0.
    parent.MoveWindow(0, 0, 220, 130);
    Pump();
    button.Invalidate();
    Pump();
    EXPECT_EQ(Pixel(30, 30), Opaque(128, 0, 0));
}

TEST_F(BaseButtonTest, BaseButtonKeepsOneCopyAndDrawsThroughAMemoryDc)
{
    BroltBaseButton button;
    // Pictures go straight into m_images before Create, so nothing is premultiplied here.
    button.m_images[kBroltNormal].Load(folder.WPath("h.png"));
    ASSERT_TRUE(button.Create(L"OK", WS_CHILD | WS_VISIBLE, kRect, &parent, 1));
    EXPECT_EQ(button.m_captionFormat, 37u);
    Pump();
    EXPECT_EQ(Pixel(30, 30), Opaque(0, 255, 0));
    // With the normal picture gone only the copy shows, so the parent's change to red stays hidden
    // until WM_SYSCOLORCHANGE releases it.
    button.m_images[kBroltNormal].Destroy();
    parent.colour = RGB(255, 0, 0);
    parent.Invalidate();
    Pump();
    EXPECT_EQ(Pixel(30, 30), Opaque(0, 0, 255)); // the copy from the first paint
    button.SendMessage(WM_SYSCOLORCHANGE);
    button.Invalidate();
    Pump();
    EXPECT_EQ(Pixel(30, 30), Opaque(255, 0, 0));
}

TEST_F(BaseButtonTest, BaseButtonShowsEachStatesPicture)
{
    BroltBaseButton button;
    button.m_images[kBroltNormal].Load(folder.WPath("h.png"));       // green
    button.m_images[kBroltPressed].Load(folder.WPath("d.png"));      // white
    WritePng(folder.Path("y.png"), 4, 4, 255, 255, 0, 255);
    button.m_images[kBroltHover].Load(folder.WPath("y.png"));        // yellow
    WritePng(folder.Path("g.png"), 4, 4, 90, 90, 90, 255);
    button.m_images[kBroltDisabled].Load(folder.WPath("g.png"));     // grey
    ASSERT_TRUE(button.Create(L"", WS_CHILD | WS_VISIBLE, kRect, &parent, 1));
    Pump();
    EXPECT_EQ(Pixel(30, 30), Opaque(0, 255, 0));
    Hover(kInside, [&] { return button.m_hovered; });
    EXPECT_EQ(Pixel(30, 30), Opaque(255, 255, 0));
    Mouse(MouseAction::Press, kInside);
    EXPECT_EQ(Pixel(30, 30), Opaque(255, 255, 255));
    Mouse(MouseAction::Release, kInside);
    // Moving out first clears the hover, which would otherwise win over the disabled picture.
    Mouse(MouseAction::Move, {150, 100});
    button.EnableWindow(FALSE);
    Pump();
    EXPECT_EQ(Pixel(30, 30), Opaque(90, 90, 90));
}
