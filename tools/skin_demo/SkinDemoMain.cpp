// The skin demo: the player window's and the play bar's skins on the GTK display, undecorated.
//   melno_skin_demo          (needs DISPLAY); close it with its close button
#include "tools/skin_demo/SkinDemo.h"
#include "ui/core/Kit.h"
#include "ui/gtk/GtkDisplay.h"

#include <cstdio>

namespace {
class QuitOnDestroy : public melno::demo::DemoPlayer {
public:
    void PostNcDestroy() override { PostQuitMessage(0); }
};
} // namespace

int main(int argc, char** argv)
{
    if (!melno::ui::gtk::Initialize(&argc, &argv)) {
        std::fprintf(stderr, "melno_skin_demo: cannot open the display\n");
        return 1;
    }
    QuitOnDestroy player;
    if (!player.Open({100, 80})) {
        std::fprintf(stderr, "melno_skin_demo: cannot load the skin\n");
        return 1;
    }
    return melno::ui::Kit::Run();
}
