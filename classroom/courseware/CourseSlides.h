#pragma once
// The slide pictures of the courseware folder: listing, ordering, loading and deleting them.
//
// Listing walks the folder and its sub-folders without following symbolic links (a link is neither
// entered nor listed), so deleting what was listed never reaches outside the folder. Pictures are
// told by their extension, ignoring case: JPG, JPEG, BMP, PNG, GIF, ICO.
//
// Any thread: nothing here touches a window.
#include "shell/widgets/TImage.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A slide: its picture and its file name (with extension), title (without) and full path.
class TCourseSlide : public TImage {
public:
    std::wstring m_fileName;
    std::wstring m_fileTitle;
    std::wstring m_path;
};

using CourseSlides = std::vector<std::unique_ptr<TCourseSlide>>;

// The slide number in an exported picture's name: the name without its first three characters,
// cut at its first dot, read as a decimal number (text that is no number reads 0). Nothing for a name
// shorter than four characters or without a dot.
std::optional<long> SlideNumberOf(const std::wstring& name);

// A strict weak ordering of slide names: shorter names first; among names of one length, the
// numbered ones by their number, before those without a number; ties by the whole name.
bool CompareSlideNames(const std::wstring& a, const std::wstring& b);

// The pictures in `folder` and below it, in slide order, not loaded.
CourseSlides ListSlideFiles(const std::filesystem::path& folder);
// The same, each picture loaded (a picture that fails to load stays in the list, empty).
CourseSlides LoadSlideList(const std::filesystem::path& folder);
// Deletes each listed picture file.
void DeleteSlideFiles(const CourseSlides& slides);
