/*
 * Finds the picture files under a folder, puts them in slide order, and can load or delete them.
 * ListSlideFiles walks the folder tree, keeps regular files with a picture extension and fills in
 * each slide's name, title and path. CompareSlideNames, built on SlideNumberOf, gives the order.
 * LoadSlideList and DeleteSlideFiles then work on that list through each slide's stored path.
 * Names and paths pass between wide strings and filesystem paths as UTF-8, and file system
 * failures come back as error codes rather than exceptions.
 */
#include "classroom/courseware/CourseSlides.h"

#include "ui/core/Gdi.h"

#include <algorithm>
#include <cwctype>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The extension is taken by value and upper-cased, so jpeg, JpEg and JPEG all match; an empty
// extension, as in a name ending in a dot, matches none.
bool IsPictureExtension(std::wstring extension)
{
    for (wchar_t& c : extension)
        c = static_cast<wchar_t>(std::towupper(c));
    for (const wchar_t* picture : {L"JPG", L"JPEG", L"BMP", L"PNG", L"GIF", L"ICO"})
        if (extension == picture)
            return true;
    return false;
}

} // namespace

std::optional<long> SlideNumberOf(const std::wstring& name)
{
    if (name.size() < 4)
        return std::nullopt;
    // The dot is searched for only after the first three characters. In ab.c the dot is skipped,
    // so there is no number; in 幻灯片12.PNG the rest is 12.PNG and the number is 12.
    const std::wstring rest = name.substr(3);
    const std::size_t dot = rest.find(L'.');
    if (dot == std::wstring::npos)
        return std::nullopt;
    // Leading blanks, a sign and digits, as the usual text-to-number reading takes them.
    std::size_t at = 0;
    while (at < dot && std::iswspace(rest[at]))
        ++at;
    bool negative = false;
    if (at < dot && (rest[at] == L'+' || rest[at] == L'-'))
        negative = rest[at++] == L'-';
    long number = 0;
    // Digits stop at the first other character, so 12a.png reads 12 and .JpEg reads 0. Each step
    // is capped at 999999999, which keeps the value within a 32-bit long however many digits
    // follow.
    for (; at < dot && rest[at] >= L'0' && rest[at] <= L'9'; ++at)
        number = std::min(number * 10 + (rest[at] - L'0'), 999999999L);
    return negative ? -number : number;
}

bool CompareSlideNames(const std::wstring& a, const std::wstring& b)
{
    // Length alone puts 幻灯片2.PNG (8 characters) before 幻灯片10.PNG (9) without reading any number.
    if (a.size() != b.size())
        return a.size() < b.size();
    const std::optional<long> numberA = SlideNumberOf(a), numberB = SlideNumberOf(b);
    // Numbered names go first; past this point both names or neither have a number, so numberB is
    // read only when it has a value.
    if (numberA.has_value() != numberB.has_value())
        return numberA.has_value();
    if (numberA && *numberA != *numberB)
        return *numberA < *numberB;
    // Equal numbers, or no numbers, fall back to the whole name, which keeps distinct names
    // strictly ordered.
    return a < b;
}

CourseSlides ListSlideFiles(const fs::path& folder)
{
    CourseSlides slides;
    std::error_code error;
    // The iterator enters no linked folder; links themselves are skipped below.
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end;
    // A failure to open the folder or to advance ends the walk, returning what was listed so far.
    for (; !error && it != end; it.increment(error)) {
        // symlink_status does not follow a link, so a link to a picture is not a regular file and
        // is skipped; an entry whose status fails is skipped too, and the next increment clears
        // the error.
        const fs::file_status status = it->symlink_status(error);
        if (error || !fs::is_regular_file(status))
            continue;
        const fs::path& path = it->path();
        const std::wstring name = melno::ui::FromUtf8(path.filename().string());
        // The last dot separates extension from title, so a.b.png has the title a.b.
        const std::size_t dot = name.rfind(L'.');
        if (dot == std::wstring::npos || !IsPictureExtension(name.substr(dot + 1)))
            continue;
        auto slide = std::make_unique<TCourseSlide>();
        slide->m_fileName = name;
        slide->m_fileTitle = name.substr(0, dot);
        slide->m_path = melno::ui::FromUtf8(path.string());
        slides.push_back(std::move(slide));
    }
    // The stable sort keeps walk order for equal names, which happens only for one file name found
    // in two folders.
    std::stable_sort(slides.begin(), slides.end(),
                     [](const auto& a, const auto& b) { return CompareSlideNames(a->m_fileName, b->m_fileName); });
    return slides;
}

CourseSlides LoadSlideList(const fs::path& folder)
{
    CourseSlides slides = ListSlideFiles(folder);
    for (auto& slide : slides)
        slide->Load(slide->m_path);
    return slides;
}

void DeleteSlideFiles(const CourseSlides& slides)
{
    for (const auto& slide : slides) {
        std::error_code error;
        // Each removal reports into its own error code, so one failed deletion does not stop the
        // rest.
        fs::remove(fs::path(melno::ui::ToUtf8(slide->m_path)), error);
    }
}
