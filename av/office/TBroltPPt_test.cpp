// The office layer over a stand-in office program (a shell script that plays LibreOffice's part);
// the real LibreOffice runs in tests/courseware.
#include "av/office/TBroltPPt.h"

#include "av/office/testing/OfficeStandIn.h"

#include "runtime/Log.h"
#include "tests/support/Stack.h"
#include "ui/core/Gdi.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace melno::test;

namespace {

// Reads the file's bytes unchanged, so binary files such as a JPEG come back intact.
std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Slide picture names contain non-ASCII characters; converting them to UTF-8 gives the path form
// the tests use to find the written files.
fs::path Name(const std::wstring& name) { return melno::ui::ToUtf8(name); }

class OfficeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Three one-colour pages (red, green, blue) let each rendered picture be matched to its
        // page. The deck's contents are never read by the script.
        WriteColourPdf(m_dir.Path() / "pages.pdf", {0xFF0000, 0x00FF00, 0x0000FF});
        std::ofstream(m_dir.Path() / "deck.pptx") << "presentation";
        m_settings.profileFolder = m_dir.Path() / "profile";
        // A bound well under the 120-second default.
        m_settings.bound = std::chrono::seconds(20);
    }

    // A converter that records its arguments and whether a profile lock was there, then writes
    // pages.pdf as <stem>.pdf into --outdir.
    void UseConverter(bool writesPdf = true)
    {
        StandInOffice office;
        // An empty path removes the script's copy step, so the conversion writes no PDF.
        office.pdf = writesPdf ? m_dir.Path() / "pages.pdf" : fs::path();
        office.argumentsFile = m_dir.Path() / "arguments";
        office.profileFolder = m_settings.profileFolder;
        office.lockSeenFile = m_dir.Path() / "lock-seen";
        WriteStandInOffice(m_dir.Path() / "office", office);
        // An absolute path, so CreateApplication finds it as an executable file rather than on
        // PATH.
        m_settings.program = (m_dir.Path() / "office").string();
    }

    TempDir m_dir{"office"};
    OfficeSettings m_settings;
};

TEST(SaveAsKinds, ExtensionAndFormatOfEachKind)
{
    struct Case {
        int kind;
        const char* extension;
        int format;
    };
    for (Case c : {Case{0, "ppt", 0}, Case{1, "png", 18}, Case{2, "jpg", 17}}) {
        const auto kind = SaveAsKindOf(c.kind);
        ASSERT_TRUE(kind) << c.kind;
        EXPECT_STREQ(kind->extension, c.extension);
        EXPECT_EQ(kind->format, c.format);
    }
    // No kind exists outside 0 to 2. 18 is PNG's format number, which shows the lookup is by kind
    // and not by format.
    for (int missing : {-1, 3, 18})
        EXPECT_FALSE(SaveAsKindOf(missing)) << missing;
    // The slide number has no padding, and the picture extension is upper case while SaveAsKindOf
    // gives lower case.
    EXPECT_EQ(SlidePictureName(12, 1), L"幻灯片12.PNG");
    EXPECT_EQ(SlidePictureName(3, 2), L"幻灯片3.JPG");
}

TEST(SaveAsKinds, ProfileUrlEncodesEveryOtherByte)
{
    // The space becomes %20 and '#' becomes %23, each of the six UTF-8 bytes of the two non-ASCII
    // characters is encoded, and '/' stays as it is.
    EXPECT_EQ(FileUrlOf("/tmp/a b/课件#1"), "file:///tmp/a%20b/%E8%AF%BE%E4%BB%B6%231");
}

// Where no network namespace can be made, the office program runs with the network, and the log
// says so. Stand-ins for unshare play a system that allows user namespaces and one that does not.
TEST_F(OfficeTest, WithoutANetworkNamespaceTheLogSaysTheOfficeProgramRunsWithTheNetwork)
{
    const fs::path allowed = m_dir.Path() / "unshare-allowed";
    const fs::path refused = m_dir.Path() / "unshare-refused";
    // This script skips its options up to "--" and runs the rest, so the probe's `true` succeeds.
    std::ofstream(allowed) << "#!/bin/sh\nwhile [ \"$1\" != -- ]; do shift; done\nshift\nexec \"$@\"\n";
    std::ofstream(refused) << "#!/bin/sh\necho 'unshare: unshare failed: Operation not permitted' >&2\nexit 1\n";
    // owner_all gives mode 0700, which makes the scripts executable.
    fs::permissions(allowed, fs::perms::owner_all);
    fs::permissions(refused, fs::perms::owner_all);
    struct Case {
        std::string unshare;
        std::vector<std::string> prefix;
        std::string logged;
    };
    const std::string withNetwork = "the office program runs with the network";
    // The allowed case returns a prefix naming the program that was probed, not /usr/bin/unshare.
    // The refused and missing cases both return an empty prefix, each with its own warning.
    for (const Case& c : {Case{allowed.string(), {allowed.string(), "-rn", "--"}, ""},
                          Case{refused.string(), {}, "TBroltPPt: warning: no network namespace here: " + withNetwork},
                          Case{"melno-no-such-unshare", {}, "TBroltPPt: warning: no unshare: " + withNetwork}}) {
        // A separate log per case keeps one case's warning from satisfying another case's check.
        TempDir logFolder("office-log");
        ASSERT_TRUE(OpenLogIn(logFolder.Path().string() + "/", (logFolder.Path() / "melno").string()));
        EXPECT_EQ(ProbeOfficeIsolation(c.unshare), c.prefix) << c.unshare;
        CloseLog();
        const std::string log = ReadLogFile(logFolder.Path() / "log1.txt");
        if (c.logged.empty())
            EXPECT_EQ(log.find(withNetwork), std::string::npos) << c.unshare << ": " << log;
        else
            EXPECT_NE(log.find(c.logged), std::string::npos) << c.unshare << ": " << log;
    }
}

TEST_F(OfficeTest, ApplicationIsThereOnlyWhenTheProgramIs)
{
    UseConverter();
    struct Case {
        std::string program;
        bool found;
    };
    std::ofstream(m_dir.Path() / "not-executable") << "#!/bin/sh\n";
    // The cases are an absolute executable, a name found on PATH, an unknown name, an existing
    // file without execute permission, and an empty program.
    for (const Case& c : {Case{m_settings.program, true}, Case{"sh", true}, Case{"melno-no-such-office", false},
                          Case{(m_dir.Path() / "not-executable").string(), false}, Case{"", false}}) {
        OfficeSettings settings = m_settings;
        settings.program = c.program;
        TBroltPPt office(settings);
        EXPECT_EQ(office.CreateApplication(), c.found) << c.program;
        EXPECT_EQ(office.m_applicationStarted, c.found) << c.program;
    }
    // Nothing opens before the application is there.
    TBroltPPt office(m_settings);
    // CreateApplication was never called, so OpenDocument fails, and the missing arguments file
    // shows the script never ran.
    EXPECT_FALSE(office.OpenDocument((m_dir.Path() / "deck.pptx").wstring()));
    EXPECT_FALSE(fs::exists(m_dir.Path() / "arguments"));
}

TEST_F(OfficeTest, ConvertsInThePrivateProfileAndRendersEachPage)
{
    UseConverter();
    fs::create_directories(m_settings.profileFolder);
    // A stale lock in the profile before the run. The script finding no lock shows it was removed
    // before the office program started.
    std::ofstream(m_settings.profileFolder / ".lock") << "left by a stopped converter";
    TBroltPPt office(m_settings);
    ASSERT_TRUE(office.CreateApplication());
    ASSERT_TRUE(office.OpenDocument((m_dir.Path() / "deck.pptx").wstring()));

    const std::string arguments = ReadText(m_dir.Path() / "arguments");
    EXPECT_NE(arguments.find("-env:UserInstallation=" + FileUrlOf(m_settings.profileFolder) + "\n"), std::string::npos)
        << arguments;
    EXPECT_NE(arguments.find("--headless\n"), std::string::npos);
    EXPECT_NE(arguments.find("--convert-to\npdf:impress_pdf_Export\n"), std::string::npos);
    // The source is passed as a plain path, not as a file URL.
    EXPECT_NE(arguments.find("\n" + (m_dir.Path() / "deck.pptx").string() + "\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(m_dir.Path() / "lock-seen"));
    EXPECT_NE(ReadText(m_settings.profileFolder / "user" / "registrymodifications.xcu")
                  .find(R"(<prop oor:name="DisableMacrosExecution" oor:op="fuse"><value>true</value>)"),
              std::string::npos);
    struct stat info {};
    ASSERT_EQ(::stat(m_settings.profileFolder.c_str(), &info), 0);
    // The profile folder is readable only by its owner.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // The nested folders do not exist yet; SaveAs creates them.
    const fs::path pictures = m_dir.Path() / "Course" / "nested";
    office.SaveAs(pictures.wstring(), 1);
    const std::uint32_t colours[] = {0xFF0000, 0x00FF00, 0x0000FF};
    for (int slide = 1; slide <= 3; ++slide) {
        int width = 0;
        EXPECT_EQ(PngCentreColour(pictures / Name(SlidePictureName(slide, 1)), &width), colours[slide - 1]) << slide;
        // An 8 cm page at 96 dpi is 8 / 2.54 × 96 ≈ 302.4, so 302 pixels.
        EXPECT_EQ(width, 302); // 8 cm at 96 dpi
    }
    EXPECT_FALSE(fs::exists(pictures / Name(SlidePictureName(4, 1))));

    office.SaveAs(pictures.wstring(), 2);
    const std::string jpeg = ReadText(pictures / Name(SlidePictureName(2, 2)));
    ASSERT_GE(jpeg.size(), 2u);
    EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8");

    // Kind 7 does not exist, so nothing is written at that path.
    office.SaveAs((m_dir.Path() / "other").wstring(), 7);
    EXPECT_FALSE(fs::exists(m_dir.Path() / "other"));
}

TEST_F(OfficeTest, ALongPresentationRendersItsFirstPagesPrivatelyAndSaysHowManyItLeftOut)
{
    std::vector<std::uint32_t> colours;
    // Only the red channel changes, from 0x10 in steps of 0x0A up to 0x7E, so all twelve colours
    // differ and no step carries into green.
    for (std::uint32_t i = 0; i < 12; ++i)
        colours.push_back(0x102030 + i * 0x0A0000);
    WriteColourPdf(m_dir.Path() / "pages.pdf", colours);
    UseConverter();
    m_settings.maxPages = 5;
    TBroltPPt office(m_settings);
    ASSERT_TRUE(office.CreateApplication());
    ASSERT_TRUE(office.OpenDocument((m_dir.Path() / "deck.pptx").wstring()));
    const fs::path pictures = m_dir.Path() / "Course";
    office.SaveAs(pictures.wstring(), 1);
    // With 12 pages and a 5-page limit, 7 pages are left out.
    EXPECT_EQ(office.PagesLeftOut(), 7);
    struct stat info {};
    ASSERT_EQ(::stat(pictures.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    for (int slide = 1; slide <= 5; ++slide) {
        const fs::path picture = pictures / Name(SlidePictureName(slide, 1));
        EXPECT_EQ(PngCentreColour(picture), colours[slide - 1]) << slide;
        ASSERT_EQ(::stat(picture.c_str(), &info), 0) << slide;
        // Each picture is readable and writable by its owner only, inside a 0700 folder.
        EXPECT_EQ(info.st_mode & 0777, 0600u) << slide;
    }
    EXPECT_FALSE(fs::exists(pictures / Name(SlidePictureName(6, 1))));

    // Within the bound nothing is left out.
    m_settings.maxPages = 12;
    TBroltPPt whole(m_settings);
    ASSERT_TRUE(whole.CreateApplication());
    ASSERT_TRUE(whole.OpenDocument((m_dir.Path() / "deck.pptx").wstring()));
    whole.SaveAs(pictures.wstring(), 2);
    EXPECT_EQ(whole.PagesLeftOut(), 0);
    EXPECT_TRUE(fs::exists(pictures / Name(SlidePictureName(12, 2))));
}

TEST_F(OfficeTest, NothingOpensWithoutAConvertedPresentation)
{
    UseConverter(false);
    TBroltPPt office(m_settings);
    ASSERT_TRUE(office.CreateApplication());
    EXPECT_FALSE(office.OpenDocument((m_dir.Path() / "deck.pptx").wstring()));
    EXPECT_FALSE(office.m_presentationOpen);
    // Saving without an open presentation writes nothing.
    office.SaveAs((m_dir.Path() / "Course").wstring(), 1);
    // With no open presentation, SaveAs does not even create the folder.
    EXPECT_FALSE(fs::exists(m_dir.Path() / "Course"));

    // Removing the arguments file means a new one would show that the script ran again. A missing
    // source is refused before the program starts.
    fs::remove(m_dir.Path() / "arguments");
    EXPECT_FALSE(office.OpenDocument((m_dir.Path() / "missing.pptx").wstring()));
    EXPECT_FALSE(fs::exists(m_dir.Path() / "arguments"));
}

TEST_F(OfficeTest, ConverterThatNeverEndsIsStoppedAtItsBound)
{
    // The script records its process id, so the test can check afterwards that it was killed.
    WriteEndlessOffice(m_dir.Path() / "office", m_dir.Path() / "pid");
    m_settings.program = (m_dir.Path() / "office").string();
    m_settings.bound = std::chrono::milliseconds(700);
    TBroltPPt office(m_settings);
    ASSERT_TRUE(office.CreateApplication());
    EXPECT_THROW(office.OpenDocument((m_dir.Path() / "deck.pptx").wstring()), COleException);
    const int pid = std::stoi(ReadText(m_dir.Path() / "pid"));
    EXPECT_FALSE(melno::test::ProcessAlive(pid));
    // After the bound is exceeded and the exception is thrown, the running office id is reset to
    // -1.
    EXPECT_EQ(TBroltPPt::RunningOfficeId(), -1);
}

} // namespace
