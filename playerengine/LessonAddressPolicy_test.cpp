/*
 * Tests LessonAddressPolicy against a temporary VideoFolder holding a real file, links leading out
 * of and within the folder, a linked subfolder and a named pipe. One table of addresses with
 * expected answers drives Allows. A second test keeps a descriptor from OpenLocalFile while the
 * file is replaced by a link. The last two check which environment or settings source fills the
 * host list. Those two set and unset process environment variables and the stored settings, which
 * are global to the process, and reset them at the end.
 */
#include "playerengine/LessonAddressPolicy.h"

#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

#include "av/kernel/KernelTestMedia.h"

namespace melno::player {
namespace {

TEST(LessonAddressPolicyTest, AllowsConfiguredHostsAndFilesInsideTheVideoFolder) {
  melno::testing::TempFolder home("policy");
  const auto folder = home.Path() / "VideoFolder";
  std::filesystem::create_directories(folder / "sub");
  std::ofstream(folder / "sub" / "a.flv") << "x";
  std::ofstream(home.Path() / "outside.flv") << "x";
  // Three kinds of link are made: one leading out of the folder, one staying inside it, and a
  // directory link inside. The policy must refuse every one.
  std::filesystem::create_symlink(home.Path() / "outside.flv", folder / "link.flv");
  std::filesystem::create_symlink(folder / "sub" / "a.flv", folder / "inner-link.flv");
  std::filesystem::create_directory_symlink(folder / "sub", folder / "linked-sub");
  ::mkfifo((folder / "pipe.flv").c_str(), 0600);

  // The hosts and folder are set directly, without the environment.
  LessonAddressPolicy policy;
  policy.hosts = {"lessons.example", "127.0.0.1:8080"};
  policy.localFolder = folder;
  struct Case {
    std::string address;
    bool allowed;
  };
  const Case cases[] = {
      {"http://lessons.example/a/b.m3u8", true},
      {"HTTPS://LESSONS.example:8443/a/b.m3u8?token=1", true},
      {"http://127.0.0.1:8080/l.m3u8", true},
      {"crypto+http://127.0.0.1:8080/seg.ts", true},
      {"http://127.0.0.1:8081/l.m3u8", false},
      {"http://127.0.0.1/l.m3u8", false},
      {"http://evil.example/a.m3u8", false},
      {"http://lessons.example@evil.example/a.m3u8", false},
      {"http://lessons.example.evil.example/a.m3u8", false},
      {"ftp://lessons.example/a.m3u8", false},
      {"file:" + (folder / "sub" / "a.flv").string(), false},
      {"concat:http://lessons.example/a|http://evil/b", false},
      {"http://lessons.example/a\nb", false},
      {(folder / "sub" / "a.flv").string(), true},
      {(folder / "sub" / ".." / ".." / "outside.flv").string(), false},
      {(folder / "link.flv").string(), false},
      {(folder / "inner-link.flv").string(), false},  // no link at all beneath the folder
      {(folder / "linked-sub" / "a.flv").string(), false},
      {(folder / "pipe.flv").string(), false},
      {(folder / "sub" / "a.flv").string() + std::string(1, '\0'), false},
      {(folder / "sub").string(), false},
      {(folder / "missing.flv").string(), false},
      {"sub/a.flv", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(policy.Allows(c.address), c.allowed) << c.address;
}

TEST(LessonAddressPolicyTest, TheOpenedFileStaysTheCheckedOneWhenALinkIsSwappedIn) {
  melno::testing::TempFolder home("policy");
  const auto folder = home.Path() / "VideoFolder";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "lesson.flv") << "the lesson";
  std::ofstream(home.Path() / "private.txt") << "not for the player";
  LessonAddressPolicy policy;
  policy.localFolder = folder;

  // The descriptor is taken before the file is swapped.
  const int fd = policy.OpenLocalFile((folder / "lesson.flv").string());
  ASSERT_GE(fd, 0);
  // The swap a racing attacker would make between the check and the player's read.
  std::filesystem::remove(folder / "lesson.flv");
  std::filesystem::create_symlink(home.Path() / "private.txt", folder / "lesson.flv");
  char text[32] = {};
  // The read goes through the held descriptor, so it returns the ten bytes of the original text
  // even though the path now names a link.
  EXPECT_EQ(::pread(fd, text, sizeof text, 0), 10);
  EXPECT_STREQ(text, "the lesson");
  ::close(fd);
  // A fresh open of the same path now meets a link and is refused.
  EXPECT_LT(policy.OpenLocalFile((folder / "lesson.flv").string()), 0);

  // The folder reached through a link of its own (the program folder's name) is still the folder.
  std::filesystem::create_directory_symlink(folder, home.Path() / "ShortCut");
  // The policy now names the folder through a link of its own. The test expects opens through that
  // link and through the real folder name both to succeed, so only links beneath the folder are
  // refused.
  policy.localFolder = home.Path() / "ShortCut";
  std::ofstream(folder / "other.flv") << "x";
  const int viaLink = policy.OpenLocalFile((home.Path() / "ShortCut" / "other.flv").string());
  EXPECT_GE(viaLink, 0);
  if (viaLink >= 0) ::close(viaLink);
  const int viaRealName = policy.OpenLocalFile((folder / "other.flv").string());
  EXPECT_GE(viaRealName, 0);
  if (viaRealName >= 0) ::close(viaRealName);
}

TEST(LessonAddressPolicyTest, HostsComeFromTheLessonHostsElseTheWebHost) {
  ::setenv("MELNO_WEB_HOST", "web.example", 1);
  ::unsetenv("MELNO_LESSON_HOSTS");
  EXPECT_EQ(LessonAddressPolicy::FromEnvironment().hosts, std::vector<std::string>{"web.example"});
  ::setenv("MELNO_LESSON_HOSTS", " A.example, b.example:81 ,", 1);
  // Spaces are removed, case is lowered and the empty piece after the last comma is dropped.
  EXPECT_EQ(LessonAddressPolicy::FromEnvironment().hosts, (std::vector<std::string>{"a.example", "b.example:81"}));
  ::unsetenv("MELNO_LESSON_HOSTS");
  ::unsetenv("MELNO_WEB_HOST");
  // With neither variable set, the test expects an empty list, which relies on no settings hosts
  // being stored.
  EXPECT_TRUE(LessonAddressPolicy::FromEnvironment().hosts.empty());
}

TEST(LessonAddressPolicyTest, TheEnvironmentWinsOverTheSettings) {
  ::unsetenv("MELNO_LESSON_HOSTS");
  ::unsetenv("MELNO_WEB_HOST");
  // With no environment and an empty lesson-hosts setting, the settings' web host is used, port
  // included.
  LessonAddressPolicy::SetHostsFromSettings("", "set.example:8080");
  EXPECT_EQ(LessonAddressPolicy::FromEnvironment().hosts, std::vector<std::string>{"set.example:8080"});
  ::setenv("MELNO_WEB_HOST", "web.example", 1);
  // The environment's web host wins over the settings' web host.
  EXPECT_EQ(LessonAddressPolicy::FromEnvironment().hosts, std::vector<std::string>{"web.example"});
  LessonAddressPolicy::SetHostsFromSettings("lessons.example", "set.example:8080");
  // A non-empty lesson-hosts setting wins over the environment's web host.
  EXPECT_EQ(LessonAddressPolicy::FromEnvironment().hosts, std::vector<std::string>{"lessons.example"});
  ::setenv("MELNO_LESSON_HOSTS", "env.example", 1);
  EXPECT_EQ(LessonAddressPolicy::FromEnvironment().hosts, std::vector<std::string>{"env.example"});
  ::unsetenv("MELNO_LESSON_HOSTS");
  ::unsetenv("MELNO_WEB_HOST");
  // Clears the stored settings so later tests in the process start without them.
  LessonAddressPolicy::SetHostsFromSettings("", "");
}

}  // namespace
}  // namespace melno::player
