/*
 * Tests the library's engine, the exported create and destroy calls, and how SetUrl and GetUrl
 * handle buffers and lesson addresses. The address tests set MELNO_LESSON_HOSTS before SetUrl,
 * because SetUrl reads the policy from the environment on each call.
 */
#include "mediaui/MediaPlay.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

namespace melno::mediaui {
namespace {

TEST(MediaPlayTest, EngineExistsOnceTheLibraryIsLoaded) {
  ASSERT_NE(LibraryEngine(), nullptr);
  // CreatePlayerEngine is expected to hand back the instance the library already made at load.
  EXPECT_EQ(CreatePlayerEngine(), LibraryEngine());
}

TEST(MediaPlayTest, CreateAndDestroy) {
  // A null pointer is returned from at once.
  DestroyMediaPlay(nullptr);
  IMediaPlay* play = CreateMediaPlay();
  ASSERT_NE(play, nullptr);
  EXPECT_EQ(static_cast<IMeidaPlayImp*>(play)->QualityCount(), 1);
  char16_t url[4] = {u'x'};
  // The buffer is given in bytes, so sizeof gives 8 bytes, which is four char16_t units, enough
  // for an empty address and its terminator.
  EXPECT_EQ(play->GetUrl(url, sizeof url), 0);
  EXPECT_EQ(url[0], 0) << "empty at creation";
  play->SetQualityCount(3);
  EXPECT_EQ(static_cast<IMeidaPlayImp*>(play)->QualityCount(), 3);
  DestroyMediaPlay(play);
}

TEST(MediaPlayTest, GetUrlCopiesIntoAnExactBufferAndRefusesAShortOne) {
  ::setenv("MELNO_LESSON_HOSTS", "127.0.0.1", 1);
  IMeidaPlayImp play;
  const std::u16string address = u"http://127.0.0.1/课程/a.m3u8";
  play.SetUrl(address.c_str());
  std::vector<char16_t> exact(address.size() + 1, u'#');
  EXPECT_EQ(play.GetUrl(exact.data(), static_cast<std::int32_t>(exact.size() * 2)), 0);
  EXPECT_EQ(std::u16string(exact.data()), address);
  std::vector<char16_t> shorter(address.size(), u'#');
  // A buffer of exactly address.size() units has no room for the terminator, so GetUrl reports
  // ERANGE and writes only a terminator at index 0.
  EXPECT_EQ(play.GetUrl(shorter.data(), static_cast<std::int32_t>(shorter.size() * 2)), ERANGE);
  EXPECT_EQ(shorter[0], 0) << "cleared";
  // A null buffer is refused with EINVAL before any size check.
  EXPECT_EQ(play.GetUrl(nullptr, 8), EINVAL);
  ::unsetenv("MELNO_LESSON_HOSTS");
}

TEST(MediaPlayTest, AddressesOutsideTheLessonHostsAreRefused) {
  ::setenv("MELNO_LESSON_HOSTS", "127.0.0.1", 1);
  IMeidaPlayImp play;
  play.SetUrl(u"http://127.0.0.1/a.m3u8");
  // A host outside the list, a file address and a bare path are all refused, and each refusal also
  // drops the address accepted just before.
  for (const char16_t* address : {u"http://evil.example/a.m3u8", u"file:///etc/passwd", u"/etc/passwd"}) {
    play.SetUrl(address);
    char16_t url[64] = {u'x'};
    EXPECT_EQ(play.GetUrl(url, sizeof url), 0);
    EXPECT_EQ(url[0], 0) << "refused, not kept";
  }
  ::unsetenv("MELNO_LESSON_HOSTS");
}

}  // namespace
}  // namespace melno::mediaui
