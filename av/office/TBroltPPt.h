#pragma once
// Presentations through LibreOffice, run headless as a child program, and poppler.
//
// OpenDocument has LibreOffice turn the presentation into a PDF (only a presentation converts: the
// export filter is Impress's); SaveAs renders its pages at 96 dpi into pictures named "幻灯片1.PNG",
// "幻灯片2.PNG"… (kind 1) or "….JPG" (kind 2) in the folder the path names, or has LibreOffice
// write path + ".ppt" (kind 0).
//
// LibreOffice runs with a private profile folder (one per program folder, reused), never the
// user's; macros are off in it and a document's links to pictures and objects outside it are not
// loaded. Where the system allows it, the office program runs in a network namespace of its own (no
// network at all), so a deck shows only what it carries. One conversion runs at a time in the
// process; a lock left in the profile by a converter that was stopped is removed before the next
// one. A conversion is bounded in time (the office program and the rendering together) and in
// pages: past its time the office program (its whole process group) is killed by its process id
// and the call raises COleException; rendering stops at either bound, keeping the first pages.
//
// One thread uses an object.
#include "av/office/BroltOffice.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct OfficeSettings {
    // The office program: a path, or a name looked up on PATH.
    std::string program = "soffice";
    // The profile folder; empty: "OfficeProfile" in the program folder.
    std::filesystem::path profileFolder;
    // How long a conversion may take: the office program's run and the rendering of its pages.
    std::chrono::milliseconds bound{std::chrono::seconds(120)};
    // The most pages rendered into pictures.
    int maxPages = 300;
};

// The settings in force for objects made from now on. Thread-safe.
OfficeSettings GetOfficeSettings();
void SetOfficeSettings(OfficeSettings settings);

// The extension and the format number of a SaveAs kind; nothing for a kind that does not exist.
struct SaveAsKind {
    const char* extension;
    int format;
};
std::optional<SaveAsKind> SaveAsKindOf(int kind);

// The picture name of a slide (1-based) for a kind: "幻灯片<n>.PNG" (1), "幻灯片<n>.JPG" (2).
std::wstring SlidePictureName(int slide, int kind);

// The file URL of a local absolute path, every byte outside [A-Za-z0-9/._~-] percent-encoded.
std::string FileUrlOf(const std::filesystem::path& path);

class TBroltPPt : public BroltOffice {
public:
    TBroltPPt();
    explicit TBroltPPt(OfficeSettings settings);
    ~TBroltPPt() override;

    // True when the office program is found (an executable path, or the name on PATH).
    bool CreateApplication() override;
    // False when no application was created, the file is not there, or LibreOffice could not read
    // it as a presentation. Raises COleException when the program cannot run or runs past its bound.
    bool OpenDocument(const std::wstring& path) override;
    void CloseDocument() override;
    void Quit() override;
    // Kinds 0 to 2; any other kind, or no open document, does nothing. Raises COleException when a
    // picture or the copy cannot be written.
    void SaveAs(const std::wstring& path, int kind) override;
    int PagesLeftOut() const override { return m_pagesLeftOut; }

    bool m_presentationOpen = false;

    // The process id of the office program while it runs (-1 otherwise), for tests. Any thread.
    static int RunningOfficeId();

private:
    // Runs the office program over `source`, converting it to `target` ("pdf:…", "ppt") into the work
    // folder; the path of the file written, or nothing when it wrote none.
    std::optional<std::filesystem::path> Convert(const std::filesystem::path& source, const std::string& target,
                                                 const std::string& extension,
                                                 std::chrono::steady_clock::time_point deadline);
    std::filesystem::path ProfileFolder() const;
    std::filesystem::path WorkFolder() const { return ProfileFolder() / "convert"; }

    OfficeSettings m_settings;
    std::string m_programPath;
    std::filesystem::path m_source;
    std::filesystem::path m_pdf;
    std::chrono::steady_clock::time_point m_deadline; // of the conversion of the open document
    int m_pagesLeftOut = 0;
};

// The network namespace prefix the office program runs under: {"/usr/bin/unshare", "-rn", "--"}
// where a process may make one here (probed once), else empty.
std::vector<std::string> OfficeIsolation();
// The probe behind it, with the unshare program to try (a path, or a name looked up on PATH): the
// prefix when `unshare -rn -- true` succeeds; else empty, and the log says that the office program
// runs with the network.
std::vector<std::string> ProbeOfficeIsolation(const std::string& unshareProgram);
