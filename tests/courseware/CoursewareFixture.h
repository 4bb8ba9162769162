#pragma once
// The presentation the courseware tests open: the committed flat-ODF fixture (three slides in
// red, green and blue), as it is or written as a PowerPoint file by LibreOffice at test time (in the
// office profile the tests then convert with).
#include "av/office/TBroltPPt.h"
#include "tests/support/Stack.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace melno::test {

inline constexpr std::uint32_t kSlideColours[] = {0xD02020, 0x20A040, 0x2040D0};

// Within 3 of each channel: the office program's export may round a colour.
inline bool NearColour(std::uint32_t a, std::uint32_t b)
{
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)) > 3)
            return false;
    return true;
}

// The fixture's path.
inline std::filesystem::path FixturePresentation()
{
    const char* source = std::getenv("MELNO_SOURCE_DIR");
    return std::filesystem::path(source ? source : ".") / "tests/courseware/fixtures/three-slides.fodp";
}

// Writes "<folder>/deck.pptx" from the fixture; the profile folder is the one the tests use.
inline void WritePresentation(const std::filesystem::path& folder, const std::filesystem::path& profile)
{
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(FixturePresentation(), folder / "deck.fodp",
                               std::filesystem::copy_options::overwrite_existing);
    Process office({"soffice", "-env:UserInstallation=" + FileUrlOf(profile), "--headless", "--norestore",
                    "--convert-to", "pptx", "--outdir", folder.string(), (folder / "deck.fodp").string()});
    // A guard against a hang only: the conversion starts LibreOffice, which a busy machine slows.
    ASSERT_TRUE(office.WaitFor(std::chrono::seconds(300))) << office.Output();
    ASSERT_TRUE(std::filesystem::exists(folder / "deck.pptx")) << office.Output();
    std::filesystem::remove(folder / "deck.fodp");
}

} // namespace melno::test
