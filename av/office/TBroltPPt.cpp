/*
 * Turns an office presentation into a PDF by running an external office program headless, then
 * renders that PDF's pages to pictures with poppler. CreateApplication only finds the program on
 * disk. OpenDocument converts the document under a time bound and keeps the PDF. SaveAs either
 * converts the source again to a copy, or renders the kept PDF page by page into a private folder.
 * Process-wide state is shared by all objects: settings read and replaced under a mutex, a slot
 * that lets one conversion run at a time, and the id of the office process now running.
 */
#include "av/office/TBroltPPt.h"

#include "platform/PrivateFile.h"
#include "platform/Process.h"
#include "platform/ProgramFolder.h"
#include "runtime/Log.h"
#include "ui/core/Gdi.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* kTag = "TBroltPPt";
// Used both as the render resolution for each axis and as the resolution stored in the saved
// picture.
constexpr int kSlideDpi = 96;

std::mutex& SettingsLock()
{
    static std::mutex lock;
    return lock;
}

// Read and replaced only under SettingsLock. Each TBroltPPt copies the settings when it is built,
// so a later SetOfficeSettings reaches only objects made after it.
OfficeSettings& Settings()
{
    static OfficeSettings settings;
    return settings;
}

// One conversion at a time in the process: the profile folder takes one office program.
struct ConversionSlot {
    std::mutex lock;
    std::condition_variable freed;
    bool taken = false;
};

ConversionSlot& Slot()
{
    static ConversionSlot slot;
    return slot;
}

// Holds the conversion slot for its lifetime once Take succeeded.
class ConversionTurn {
public:
    // The predicate form rechecks `taken` after every wakeup, so a spurious wakeup cannot take a
    // held slot. A zero bound tests the slot once. On timeout m_held stays false, so the
    // destructor releases nothing.
    bool Take(std::chrono::milliseconds bound)
    {
        ConversionSlot& slot = Slot();
        std::unique_lock<std::mutex> guard(slot.lock);
        if (!slot.freed.wait_for(guard, bound, [&] { return !slot.taken; }))
            return false;
        slot.taken = m_held = true;
        return true;
    }
    // The flag is cleared under the lock and the waiter is notified after unlocking. One waiter is
    // enough because only one turn can hold the slot.
    ~ConversionTurn()
    {
        if (!m_held)
            return;
        ConversionSlot& slot = Slot();
        {
            std::lock_guard<std::mutex> guard(slot.lock);
            slot.taken = false;
        }
        slot.freed.notify_one();
    }

private:
    bool m_held = false;
};

// -1 means no office process is running. Convert sets it only for the wait on the process, and it
// is atomic so RunningOfficeId can read it from another thread.
std::atomic<int> g_runningOffice{-1};

// The error_code overload turns a missing or unreadable path into false rather than an exception.
// access() checks execute permission for the real user.
bool IsExecutableFile(const fs::path& path)
{
    std::error_code error;
    return fs::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

// The program's path: a name with a "/" is taken as it is, any other name is looked up on PATH.
std::string ResolveProgram(const std::string& program)
{
    // An empty name resolves to nothing, and the caller treats the empty result as "not found".
    if (program.empty())
        return {};
    if (program.find('/') != std::string::npos)
        return IsExecutableFile(program) ? program : std::string();
    const char* pathVariable = std::getenv("PATH");
    std::string folders = pathVariable ? pathVariable : "";
    std::size_t start = 0;
    // `<=` lets the loop visit the element after a trailing colon. Empty elements are skipped
    // rather than read as the current folder. For example, PATH "/usr/bin:/bin" tries
    // /usr/bin/name, then /bin/name.
    while (start <= folders.size()) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        const std::string folder = folders.substr(start, end - start);
        if (!folder.empty() && IsExecutableFile(fs::path(folder) / program))
            return (fs::path(folder) / program).string();
        start = end + 1;
    }
    return {};
}

// The user settings of the private profile: macros never run in the documents it opens, and what a
// document links to outside itself (pictures, objects, by any address, file: included) is not
// loaded; links are never updated.
constexpr const char* kProfileSettings =
    R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="MacroSecurityLevel" oor:op="fuse"><value>3</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="DisableMacrosExecution" oor:op="fuse"><value>true</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="BlockUntrustedRefererLinks" oor:op="fuse"><value>true</value></prop></item>
<item oor:path="/org.openoffice.Office.Writer/Content/Update"><prop oor:name="Link" oor:op="fuse"><value>0</value></prop></item>
<item oor:path="/org.openoffice.Office.Calc/Content/Update"><prop oor:name="Link" oor:op="fuse"><value>1</value></prop></item>
</oor:items>
)";

// Writes the whole text to a private file, replacing what was there, never through a link.
bool WritePrivateText(const fs::path& path, const std::string& text)
{
    // O_NOFOLLOW makes the open fail when the last path component is a symlink. O_TRUNC drops any
    // longer earlier content.
    const int fd = platform::OpenPrivateFile(path.string(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    const bool written = platform::WriteAll(fd, text.data(), text.size());
    // close runs even after a failed write, and both results decide the return value.
    return ::close(fd) == 0 && written;
}

void PrepareProfile(const fs::path& profile)
{
    if (!platform::MakePrivateFolder(profile.string()))
        throw COleException("cannot make the office profile folder " + profile.string());
    const fs::path user = profile / "user";
    // The result is ignored here. If the folder is missing, the settings write below fails and
    // throws instead.
    platform::MakePrivateFolder(user.string());
    // Written before every run: a profile made by an earlier version gets the settings it lacks.
    if (!WritePrivateText(user / "registrymodifications.xcu", kProfileSettings))
        throw COleException("cannot write the office profile settings");
    std::error_code error;
    // Only one office program uses the profile at a time (we hold the conversion lock), so a lock
    // file found now was left by a converter that was stopped.
    fs::remove(profile / ".lock", error);
}

std::chrono::milliseconds Remaining(std::chrono::steady_clock::time_point deadline)
{
    using std::chrono::milliseconds;
    // Clamped at zero, so a deadline that has passed gives a zero wait, not a negative one.
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
    return std::max(left, milliseconds(0));
}

} // namespace

std::vector<std::string> ProbeOfficeIsolation(const std::string& unshareProgram)
{
    const std::string unshare = ResolveProgram(unshareProgram);
    if (unshare.empty()) {
        LOG_WARN(kTag, "no unshare: the office program runs with the network");
        return {};
    }
    // A user namespace lets an unprivileged process make its own network namespace; where the
    // system forbids user namespaces the probe fails.
    platform::Process probe;
    // The probe must exit with 0 within 5 s. A probe that does not end in time is killed, and the
    // empty prefix makes the office program run unwrapped.
    const bool works = probe.Start(unshare, {"-rn", "--", "true"}) && probe.WaitFor(std::chrono::seconds(5)) &&
                       probe.ExitCode().value_or(-1) == 0;
    if (!works) {
        probe.Kill();
        LOG_WARN(kTag, "no network namespace here: the office program runs with the network");
        return {};
    }
    // Each element becomes a command word placed before the office program's path in Convert.
    return {unshare, "-rn", "--"};
}

std::vector<std::string> OfficeIsolation()
{
    // The probe runs once per process on first use, under the thread-safe static initialisation.
    // Callers get a copy.
    static const std::vector<std::string> prefix = ProbeOfficeIsolation("unshare");
    return prefix;
}

OfficeSettings GetOfficeSettings()
{
    std::lock_guard<std::mutex> guard(SettingsLock());
    return Settings();
}

void SetOfficeSettings(OfficeSettings settings)
{
    std::lock_guard<std::mutex> guard(SettingsLock());
    Settings() = std::move(settings);
}

// SaveAs reads only the extension from the result. Kinds outside 0–2 give nullopt, which SaveAs
// treats as nothing to do.
std::optional<SaveAsKind> SaveAsKindOf(int kind)
{
    switch (kind) {
    case 0:
        return SaveAsKind{"ppt", 0};
    case 1:
        return SaveAsKind{"png", 18};
    case 2:
        return SaveAsKind{"jpg", 17};
    default:
        return std::nullopt;
    }
}

// SaveAs passes a 1-based slide number. Kind 2 gets ".JPG" and every other kind gets ".PNG",
// matching the format SaveAs writes.
std::wstring SlidePictureName(int slide, int kind)
{
    return L"幻灯片" + std::to_wstring(slide) + (kind == 2 ? L".JPG" : L".PNG");
}

std::string FileUrlOf(const fs::path& path)
{
    static const char* kHex = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : path.string()) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
                           c == '.' || c == '_' || c == '~' || c == '-';
        if (plain) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 15];
        }
    }
    return url;
}

// Takes a snapshot of the process-wide settings at construction.
TBroltPPt::TBroltPPt() : TBroltPPt(GetOfficeSettings()) {}

TBroltPPt::TBroltPPt(OfficeSettings settings) : m_settings(std::move(settings)) {}

TBroltPPt::~TBroltPPt()
{
    CloseDocument();
    Quit();
}

int TBroltPPt::RunningOfficeId() { return g_runningOffice.load(); }

fs::path TBroltPPt::ProfileFolder() const
{
    if (!m_settings.profileFolder.empty())
        return m_settings.profileFolder;
    return fs::path(platform::GetProgramFolder()) / "OfficeProfile";
}

// No process starts here: the office program runs once per Convert call, and this only records its
// resolved path.
bool TBroltPPt::CreateApplication()
{
    m_programPath = ResolveProgram(m_settings.program);
    if (m_programPath.empty()) {
        LOG_WARN(kTag, "office program %s not found", m_settings.program.c_str());
        return false;
    }
    m_applicationStarted = true;
    return true;
}

std::optional<fs::path> TBroltPPt::Convert(const fs::path& source, const std::string& target,
                                           const std::string& extension, std::chrono::steady_clock::time_point deadline)
{
    // The turn is held until Convert returns or throws, which covers the profile, the work folder
    // and the process.
    ConversionTurn turn;
    if (!turn.Take(Remaining(deadline)))
        throw COleException("another conversion is still running");

    const fs::path profile = ProfileFolder();
    PrepareProfile(profile);
    const fs::path work = WorkFolder();
    std::error_code error;
    // Clearing the folder ensures the file check after the run can only find this run's output.
    fs::remove_all(work, error);
    if (!platform::MakePrivateFolder(work.string()))
        throw COleException("cannot make the conversion folder " + work.string());

    const std::vector<std::string> officeArguments = {"-env:UserInstallation=" + FileUrlOf(profile),
                                                "--headless",
                                                "--invisible",
                                                "--norestore",
                                                "--nologo",
                                                "--nodefault",
                                                "--nolockcheck",
                                                "--convert-to",
                                                target,
                                                "--outdir",
                                                work.string(),
                                                source.string()};
    // Without a network: no linked picture or object of the deck is fetched from anywhere.
    std::vector<std::string> command = OfficeIsolation();
    command.push_back(m_programPath);
    command.insert(command.end(), officeArguments.begin(), officeArguments.end());
    // The first word is either the isolation program or the office program itself. The rest become
    // its arguments.
    const std::string program = command.front();
    command.erase(command.begin());
    platform::Process office;
    if (!office.Start(program, command, platform::ProcessOptions{true}))
        throw COleException("cannot start the office program " + m_programPath);
    g_runningOffice = office.Id();
    // Waits only for the time left before the deadline, so the wait for the slot counts against
    // the same bound.
    const bool ended = office.WaitFor(Remaining(deadline));
    if (!ended) {
        LOG_WARN(kTag, "office program %d ran past its bound: stopped", office.Id());
        office.Kill();
    }
    g_runningOffice = -1;
    if (!ended)
        throw COleException("the office program ran past its bound");

    const fs::path written = work / (source.stem().string() + "." + extension);
    // symlink_status makes a link at the expected name fail the check instead of being followed.
    if (!fs::is_regular_file(fs::symlink_status(written, error))) {
        LOG_WARN(kTag, "office program wrote no %s (exit %d)", extension.c_str(), office.ExitCode().value_or(-1));
        return std::nullopt;
    }
    return written;
}

bool TBroltPPt::OpenDocument(const std::wstring& path)
{
    if (!m_applicationStarted)
        return false;
    // Opening a new document removes the previous PDF first.
    CloseDocument();
    std::error_code error;
    const fs::path source = fs::absolute(fs::path(melno::ui::ToUtf8(path)), error);
    if (error || !fs::is_regular_file(source, error))
        return false;
    // Only a document that Impress reads converts with Impress's export filter. The bound covers the
    // conversion and the rendering of its pages (SaveAs).
    m_deadline = std::chrono::steady_clock::now() + m_settings.bound;
    // The deadline is kept in m_deadline because SaveAs uses it to bound page rendering after this
    // call returns.
    const std::optional<fs::path> pdf = Convert(source, "pdf:impress_pdf_Export", "pdf", m_deadline);
    if (!pdf)
        return false;
    std::unique_ptr<poppler::document> document(poppler::document::load_from_file(pdf->string()));
    // The loaded document is only a check that it is usable, unlocked and has at least one page.
    // SaveAs loads it again from m_pdf.
    if (!document || document->is_locked() || document->pages() < 1)
        return false;
    m_source = source;
    m_pdf = *pdf;
    m_presentationOpen = true;
    return true;
}

void TBroltPPt::CloseDocument()
{
    // Removes the PDF made by OpenDocument. The source document is never touched.
    if (!m_pdf.empty()) {
        std::error_code error;
        fs::remove(m_pdf, error);
    }
    m_pdf.clear();
    m_source.clear();
    m_presentationOpen = false;
}

void TBroltPPt::Quit() { m_applicationStarted = false; }

// Does nothing unless a document is open and the kind is known. Failures after that point throw
// COleException.
void TBroltPPt::SaveAs(const std::wstring& path, int kind)
{
    const std::optional<SaveAsKind> saveKind = SaveAsKindOf(kind);
    if (!saveKind || !m_presentationOpen)
        return;
    const fs::path target(melno::ui::ToUtf8(path));
    std::error_code error;
    if (kind == 0) {
        // A copy gets a fresh bound of its own and converts the source again; it does not reuse
        // the kept PDF. The copy lands at the given path with ".ppt" appended.
        const auto deadline = std::chrono::steady_clock::now() + m_settings.bound;
        const std::optional<fs::path> copy = Convert(m_source, saveKind->extension, saveKind->extension, deadline);
        if (!copy)
            throw COleException("the office program wrote no copy");
        fs::path destination = target;
        destination += std::string(".") + saveKind->extension;
        fs::copy_file(*copy, destination, fs::copy_options::overwrite_existing, error);
        if (error)
            throw COleException("cannot write " + destination.string());
        return;
    }

    // For pictures, the path names a folder, which is made if needed and then made private.
    fs::create_directories(target, error);
    if (!fs::is_directory(target, error) || !platform::MakePrivateFolder(target.string()))
        throw COleException("cannot make the picture folder " + target.string());
    std::unique_ptr<poppler::document> document(poppler::document::load_from_file(m_pdf.string()));
    if (!document || document->pages() < 1)
        throw COleException("the converted document cannot be read");
    poppler::page_renderer renderer;
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    const char* format = kind == 2 ? "jpeg" : "png";
    const int pages = document->pages();
    m_pagesLeftOut = 0;
    // For example, with maxPages 20 and a 30-page PDF, indexes 0–19 are written and m_pagesLeftOut
    // becomes 10. A page that cannot be created gives an invalid image, and the write check below
    // then throws.
    for (int index = 0; index < pages; ++index) {
        // The first page is always shown; the others while the conversion is within its bounds.
        if (index > 0 && (index >= m_settings.maxPages || std::chrono::steady_clock::now() >= m_deadline)) {
            m_pagesLeftOut = pages - index;
            LOG_WARN(kTag, "presentation of %d pages: the first %d shown (bounds: %d pages, %lld ms)", pages, index,
                     m_settings.maxPages, static_cast<long long>(m_settings.bound.count()));
            break;
        }
        std::unique_ptr<poppler::page> page(document->create_page(index));
        poppler::image picture = page ? renderer.render_page(page.get(), kSlideDpi, kSlideDpi) : poppler::image();
        const fs::path file = target / melno::ui::ToUtf8(SlidePictureName(index + 1, kind));
        // A link in the picture's place is replaced, never written through; the picture is private.
        fs::remove(file, error);
        if (!picture.is_valid() || !picture.save(file.string(), format, kSlideDpi) ||
            ::chmod(file.c_str(), platform::kPrivateFileMode) != 0)
            throw COleException("cannot write " + file.string());
    }
}
