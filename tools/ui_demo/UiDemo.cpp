// The widget demo: opens the skinned demo dialog on the GTK display and runs until it is closed.
//   melno_ui_demo            (needs DISPLAY; the Skin folder beside the program)
#include "tools/ui_demo/DemoDialog.h"
#include "ui/core/Kit.h"
#include "ui/gtk/GtkDisplay.h"

#include <cstdio>
#include <filesystem>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (!melno::ui::gtk::Initialize(&argc, &argv)) {
        std::fprintf(stderr, "melno_ui_demo: cannot open the display\n");
        return 1;
    }
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    std::string skin = (program / "Skin").string() + "/";
    melno::demo::RegisterDemoTemplate();
    melno::demo::DemoDialog dialog(std::wstring(skin.begin(), skin.end()));
    return dialog.DoModal() == IDCANCEL ? 0 : 1;
}
