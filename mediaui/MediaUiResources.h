#pragma once
// The player library's own resources, registered under its module so that its ids stay apart from
// the program's: the skin zip ("ZIPRES" 131), the loading picture ("PNG" 1001) and the video
// dialog's template 102.
namespace melno::mediaui {

inline constexpr const char* kMediaUiModule = "MelnoMediaUI";
inline constexpr unsigned kSkinZipId = 131;
inline constexpr unsigned kLoadingPictureId = 1001;
inline constexpr unsigned kVideoDialogTemplate = 102;
inline constexpr unsigned kIdTestButton = 1001, kIdFullScreenButton = 1002, kIdStatic = 1003;

// Registers the tables under kMediaUiModule; called once when the library loads.
void RegisterMediaUiResources();

}  // namespace melno::mediaui
