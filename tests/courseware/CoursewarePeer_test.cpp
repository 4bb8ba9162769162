// The courseware display converting with LibreOffice: a damaged file, and a three-slide
// presentation downloaded from an HTTP peer by the address the room session gives.
#include "av/office/testing/OfficeStandIn.h"
#include "classroom/courseware/CoursewareDownload.h"
#include "classroom/courseware/testing/HostedDisplay.h"
#include "resources/ProgramResources.h"
#include "services/storage/TRoomSession.h"
#include "tests/courseware/CoursewareFixture.h"
#include "ui/core/Services.h"

#include <sys/stat.h>

#include <fstream>
#include <random>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace melno::test;
using melno::ui::Kit;

namespace {

fs::path Name(const std::wstring& name) { return melno::ui::ToUtf8(name); }

class CoursewarePeerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        melno::resources::RegisterProgramResources();
        s_dir = std::make_unique<TempDir>("courseware-peer");
        OfficeSettings settings;
        settings.profileFolder = s_dir->Path() / "profile";
        settings.bound = 300s; // LibreOffice's start and conversion: a guard against a hang only
        SetOfficeSettings(settings);
        WritePresentation(s_dir->Path() / "files", settings.profileFolder);
    }
    static void TearDownTestSuite() { s_dir.reset(); }

    void SetUp() override
    {
        melno::ui::DialogService::SetProvider(&m_dialogs);
        TRoomSession::Instance().Extra.clear();
    }
    void TearDown() override
    {
        melno::ui::DialogService::SetProvider(nullptr);
        TRoomSession::Instance().Extra.clear();
    }

    fs::path Files() const { return s_dir->Path() / "files"; }
    fs::path Course() const { return m_dir.Path() / "Course"; }

    bool WaitIdle(HostedDisplay& hosted) { return Kit::RunUntil([&] { return !hosted.display.IsBusy(); }, 400s); }

    inline static std::unique_ptr<TempDir> s_dir;
    TempDir m_dir{"courseware"};
    melno::ui::ScriptedDialogProvider m_dialogs;
};

TEST_F(CoursewarePeerTest, DamagedPresentationIsReportedAndLeavesNoSlides)
{
    std::ofstream out(m_dir.Path() / "damaged.pptx", std::ios::binary);
    std::mt19937 random(7);
    for (int i = 0; i < 4096; ++i)
        out.put(static_cast<char>(random()));
    out.close();
    HostedDisplay hosted(Course(), {480, 360});
    ASSERT_TRUE(hosted.Create());
    m_dialogs.AnswerFileDialog((m_dir.Path() / "damaged.pptx").wstring());
    ASSERT_TRUE(hosted.display.OpenPresentation());
    ASSERT_TRUE(WaitIdle(hosted));
    ASSERT_EQ(m_dialogs.MessageBoxes().size(), 1u);
    EXPECT_EQ(m_dialogs.MessageBoxes()[0].text, L"PPT打开失败，请选择正确的文件或者文件异常!");
    EXPECT_EQ(hosted.display.CounterText(), L"0/0");
    EXPECT_EQ(hosted.toolBar.readyMessages, 0);
}

// The downloaded presentation becomes one picture per slide in the slides' colours.
TEST_F(CoursewarePeerTest, DownloadedPresentationConvertsOnlyWhenWhole)
{
    HttpRecorder server;
    fs::create_directories(server.Root() / "files");
    fs::copy_file(Files() / "deck.pptx", server.Root() / "files" / "deck.pptx");

    // Addresses that start nothing: a missing file, and names that are no plain file name.
    struct Case {
        std::string path;
        bool requested;
    };
    for (const Case& c : {Case{"/files/missing.pptx", true}, Case{"/files/", false}, Case{"/files/..", false}}) {
        const std::size_t before = server.Requests().size();
        TRoomSession::Instance().Extra = server.Url() + c.path;
        HostedDisplay hosted(Course(), {480, 360});
        ASSERT_TRUE(hosted.Create());
        ASSERT_TRUE(WaitIdle(hosted)) << c.path;
        EXPECT_EQ(server.Requests().size(), before + (c.requested ? 1 : 0)) << c.path;
        EXPECT_EQ(hosted.display.CounterText(), L"0/0") << c.path;
        EXPECT_EQ(hosted.toolBar.readyMessages, 0) << c.path;
        EXPECT_TRUE(m_dialogs.MessageBoxes().empty()) << c.path;
        EXPECT_FALSE(fs::exists(Course() / "missing.pptx"));
    }

    TRoomSession::Instance().Extra = server.Url() + "/files/deck.pptx";
    HostedDisplay hosted(Course(), {480, 360});
    ASSERT_TRUE(hosted.Create());
    EXPECT_TRUE(hosted.display.IsBusy());
    ASSERT_TRUE(WaitIdle(hosted));
    EXPECT_EQ(hosted.display.CounterText(), L"1/3");
    EXPECT_EQ(hosted.toolBar.readyMessages, 1);
    for (int slide = 1; slide <= 3; ++slide) {
        const fs::path picture = Course() / Name(L"幻灯片" + std::to_wstring(slide) + L".PNG");
        const std::uint32_t colour = PngCentreColour(picture);
        EXPECT_TRUE(NearColour(colour, kSlideColours[slide - 1])) << slide << ": " << std::hex << colour;
    }
    EXPECT_FALSE(fs::exists(Course() / Name(L"幻灯片4.PNG")));
    hosted.display.ShowNextPage();
    Kit::PaintAll();
    EXPECT_TRUE(NearColour(Kit::PixelAt(hosted.host.m_hWnd, 100, 100) & 0xFFFFFF, kSlideColours[1]));
    EXPECT_EQ(fs::file_size(Course() / "deck.pptx"), fs::file_size(Files() / "deck.pptx"));
    for (const auto& entry : fs::directory_iterator(Course()))
        EXPECT_NE(entry.path().filename().string().rfind(".download-", 0), 0u) << entry.path();
    EXPECT_TRUE(m_dialogs.MessageBoxes().empty());
}

// A deck that links a picture on another host, one as a local file and an object on another host:
// the conversion fetches none of them and the slide shows only its own background. The profile's
// settings keep the pictures out; LibreOffice fetches a linked object whatever they say, so only the
// office program's network namespace keeps it from the host.
TEST_F(CoursewarePeerTest, ADeckShowsOnlyWhatItCarries)
{
    HttpRecorder elsewhere;
    WriteColourPng(elsewhere.Root() / "linked.png", 0x20A040);
    WriteColourPng(m_dir.Path() / "secret.png", 0xFF0000);
    const std::string remote = "http://localhost:" + std::to_string(elsewhere.Port()) + "/linked.png";
    const std::string local = "file://" + (m_dir.Path() / "secret.png").string();
    // Each picture covers the whole slide, the local one on top.
    auto picture = [](const std::string& address) {
        return "<draw:frame svg:x=\"0cm\" svg:y=\"0cm\" svg:width=\"8cm\" svg:height=\"6cm\"><draw:image xlink:href=\"" +
               address + "\" xlink:type=\"simple\" xlink:show=\"embed\" xlink:actuate=\"onLoad\"/></draw:frame>";
    };
    // A small linked object in a corner; the host answers nothing, so it would show as an empty frame.
    const std::string object =
        "<draw:frame svg:x=\"0cm\" svg:y=\"0cm\" svg:width=\"1cm\" svg:height=\"1cm\"><draw:object xlink:href=\"http://localhost:" +
        std::to_string(elsewhere.Port()) +
        "/linked.ods\" xlink:type=\"simple\" xlink:show=\"embed\" xlink:actuate=\"onLoad\"/></draw:frame>";
    std::ifstream fixture(FixturePresentation());
    std::string deck((std::istreambuf_iterator<char>(fixture)), std::istreambuf_iterator<char>());
    deck.replace(deck.find(" xmlns:presentation"), 0,
                 " xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\""
                 " xmlns:xlink=\"http://www.w3.org/1999/xlink\"");
    const std::string page = "<draw:page draw:name=\"page1\" draw:style-name=\"dp1\" draw:master-page-name=\"Default\"/>";
    ASSERT_NE(deck.find(page), std::string::npos);
    deck.replace(deck.find(page), page.size(),
                 "<draw:page draw:name=\"page1\" draw:style-name=\"dp1\" draw:master-page-name=\"Default\">" +
                     picture(remote) + picture(local) + object + "</draw:page>");
    std::ofstream(m_dir.Path() / "linking.fodp") << deck;

    TBroltPPt office;
    ASSERT_TRUE(office.CreateApplication());
    ASSERT_TRUE(office.OpenDocument((m_dir.Path() / "linking.fodp").wstring()));
    office.SaveAs(Course().wstring(), 1);
    const std::uint32_t colour = PngCentreColour(Course() / Name(L"幻灯片1.PNG"));
    EXPECT_TRUE(NearColour(colour, kSlideColours[0])) << std::hex << colour;
    EXPECT_TRUE(elsewhere.Requests().empty()) << elsewhere.Requests().front().path;
}

// A presentation is fetched into a private file, and one past its size bound leaves nothing.
TEST_F(CoursewarePeerTest, APresentationDownloadIsBoundedAndPrivate)
{
    HttpRecorder server;
    std::ofstream(server.Root() / "deck.pptx") << std::string(4000, 'd');
    const auto address = ParseCoursewareAddress(server.Url() + "/deck.pptx");
    ASSERT_TRUE(address);
    const fs::path folder = m_dir.Path() / "Fetched";
    EXPECT_FALSE(DownloadCourseware(*address, folder, 3999));
    EXPECT_TRUE(fs::is_empty(folder));
    const auto file = DownloadCourseware(*address, folder, 4000);
    ASSERT_TRUE(file);
    EXPECT_EQ(fs::file_size(*file), 4000u);
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(file->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

} // namespace
