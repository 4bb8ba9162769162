// The player library's resources: kept under its own module, apart from the program's.
#include "mediaui/MediaUiResources.h"

#include <gtest/gtest.h>

#include "ui/core/Dialog.h"
#include "ui/core/Kit.h"
#include "ui/core/Resources.h"
#include "ui/skin/SkinArchive.h"

namespace melno::mediaui {
namespace {

// The program and the library both register template 102, and a dialog created from that id builds
// one or the other depending on the current module.
TEST(MediaUiResources, TwoModulesTemplates102BuildDifferentDialogs) {
  ui::DialogTemplate program;
  program.id = 102;
  program.size = CSize(40, 16);
  program.style = WS_POPUP;
  program.items = {{ui::DialogItemKind::Button, 7, L"program", CRect(1, 1, 30, 12)}};
  // No module scope is open here, so this lands in the program's module.
  ui::DialogTemplates::Register(program);  // the program's module

  auto sizeOf = [](CDialog& dialog) {
    CRect client;
    dialog.GetClientRect(&client);
    return client.Size();
  };
  CWnd parent;
  ASSERT_TRUE(parent.Create(L"", WS_POPUP, CRect(0, 0, 600, 400), nullptr));
  CDialog programDialog(102);
  ASSERT_TRUE(programDialog.Create(102, &parent));
  // Template sizes are in dialog units, so the expected client size is the converted size in
  // pixels.
  EXPECT_EQ(sizeOf(programDialog), ui::DialogUnitsToPixels(CSize(40, 16)));
  EXPECT_NE(programDialog.GetDlgItem(7), nullptr);

  CDialog libraryDialog(102);
  {
    ui::ScopedResourceModule module(kMediaUiModule);
    // Inside the scope, the same id resolves to the library's 218 by 127 template.
    ASSERT_TRUE(libraryDialog.Create(102, &parent));
  }
  EXPECT_EQ(sizeOf(libraryDialog), ui::DialogUnitsToPixels(CSize(218, 127)));
  for (int id : {1001, 1002, 1003}) {
    ASSERT_NE(libraryDialog.GetDlgItem(id), nullptr) << id;
    EXPECT_FALSE(libraryDialog.GetDlgItem(id)->IsWindowVisible()) << id;
  }
  EXPECT_EQ(libraryDialog.GetDlgItem(1001)->GetWindowText(), L"测试");
  // The program's item 7 must not leak into the library's dialog.
  EXPECT_EQ(libraryDialog.GetDlgItem(7), nullptr);
  // Once the scope ends, the current module is back to the program's.
  EXPECT_EQ(ui::ResourceModule::Current(), ui::kProgramResourceModule);
  parent.DestroyWindow();
}

// Compares each partly transparent pixel of the loaded picture with the raw PNG: each colour
// channel must equal colour * alpha / 255. A second premultiply would give colour * alpha² / 255²,
// which fails the check.
TEST(MediaUiResources, TheLoadingPictureIsPremultipliedExactlyOnce) {
  ui::ResourceBytes bytes;
  std::shared_ptr<CImage> loaded;
  {
    ui::ScopedResourceModule module(kMediaUiModule);
    bytes = ui::FindResource("PNG", kLoadingPictureId);
    loaded = skin::LoadPictureResource("PNG", kLoadingPictureId);
  }
  ASSERT_TRUE(bytes && loaded);
  // Outside the library's module, the same lookup finds nothing.
  EXPECT_EQ(ui::FindResource("PNG", kLoadingPictureId), nullptr) << "not the program's";
  CImage raw;
  ASSERT_EQ(raw.LoadFromMemory(bytes->data(), bytes->size()), 0);
  ASSERT_EQ(raw.GetBPP(), 32);
  ASSERT_EQ(loaded->GetWidth(), raw.GetWidth());
  int halfTransparent = 0;
  for (int y = 0; y < raw.GetHeight(); ++y) {
    for (int x = 0; x < raw.GetWidth(); ++x) {
      auto* r = static_cast<const std::uint8_t*>(raw.GetPixelAddress(x, y));
      auto* p = static_cast<const std::uint8_t*>(loaded->GetPixelAddress(x, y));
      // Fully opaque and fully transparent pixels look the same whether premultiplied once or
      // twice, so they prove nothing and are skipped.
      if (r[3] == 0 || r[3] == 255) continue;
      ++halfTransparent;
      for (int c = 0; c < 3; ++c) ASSERT_EQ(p[c], r[c] * r[3] / 255) << x << "," << y;
      ASSERT_EQ(p[3], r[3]);
    }
  }
  // At least 100 checked pixels are required, so that the loop cannot pass on a picture with no
  // partial alpha.
  EXPECT_GT(halfTransparent, 100);
}

TEST(MediaUiResources, TheSkinZipHoldsThePlayersLayouts) {
  std::shared_ptr<skin::SkinArchive> archive;
  {
    ui::ScopedResourceModule module(kMediaUiModule);
    archive = skin::SkinArchive::FromResource("ZIPRES", kSkinZipId);
  }
  ASSERT_NE(archive, nullptr);
  for (const char* name : {"MediaDlg.xml", "PlayBarSkin.xml", "mediaselect.xml", "cd.png", "HD.png",
                           "Ultra-clear.png", "box.png", "thumb.bmp"})
    EXPECT_NE(archive->Entry(name), nullptr) << name;
  // Outside the scope, the same id gives no archive.
  EXPECT_EQ(skin::SkinArchive::FromResource("ZIPRES", kSkinZipId), nullptr) << "not the program's";
}

}  // namespace
}  // namespace melno::mediaui
