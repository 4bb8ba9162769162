/*
 * Registers the player library's built-in skin zip, loading picture and video dialog template
 * under the library's own resource module. The byte ranges come from symbols linked into the
 * library, and the registrations must happen while kMediaUiModule is current, so that the same ids
 * in the program's module are left untouched.
 */
#include "mediaui/MediaUiResources.h"

#include <cstdint>
#include <vector>

#include "ui/core/Dialog.h"
#include "ui/core/Resources.h"
#include "ui/skin/WindowImplBase.h"

// The skin zip and the loading picture, compiled into the library (MediaUiBlobs.cpp).
extern "C" const std::uint8_t melno_mediaui_gui_zip[], melno_mediaui_gui_zip_end[];
extern "C" const std::uint8_t melno_mediaui_loading_png[], melno_mediaui_loading_png_end[];

namespace melno::mediaui {

void RegisterMediaUiResources() {
  // Every registration below lands in kMediaUiModule for as long as this object lives; when it
  // goes, the previous module is current again.
  ui::ScopedResourceModule module(kMediaUiModule);
  // The bytes between each start and end symbol are copied into a vector the registry keeps.
  ui::RegisterResource(skin::kZipResourceType, kSkinZipId,
                       std::vector<std::uint8_t>(melno_mediaui_gui_zip, melno_mediaui_gui_zip_end));
  ui::RegisterResource("PNG", kLoadingPictureId,
                       std::vector<std::uint8_t>(melno_mediaui_loading_png, melno_mediaui_loading_png_end));
  // The video dialog: a child dialog whose three controls stay hidden.
  ui::DialogTemplate video;
  video.id = kVideoDialogTemplate;
  video.size = CSize(218, 127);
  video.style = WS_CHILD;
  // None of the items carries WS_VISIBLE, which is why they are created hidden.
  video.items = {
      {ui::DialogItemKind::Button, kIdTestButton, L"测试", CRect(7, 7, 57, 21), WS_CHILD},
      {ui::DialogItemKind::Button, kIdFullScreenButton, L"播放全屏", CRect(63, 7, 123, 21), WS_CHILD},
      {ui::DialogItemKind::Static, kIdStatic, L"", CRect(7, 27, 211, 120), WS_CHILD},
  };
  // This is still inside the module scope, so template 102 belongs to the library and not to the
  // program.
  ui::DialogTemplates::Register(std::move(video));
}

}  // namespace melno::mediaui
