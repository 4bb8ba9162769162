#pragma once
// A skin: a zip of layout files and pictures read in memory (never extracted). Entry names are
// lookup keys only; no path is ever built from them. Pictures are decoded once and premultiplied
// once, ready for per-pixel alpha drawing. UI thread.
#include "ui/core/Gdi.h"
#include "ui/core/Resources.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace melno::skin {

class SkinArchive {
public:
    // The entries of a zip held in memory; null (with a reason in `error`) when it is no readable zip.
    static std::shared_ptr<SkinArchive> Open(std::vector<std::uint8_t> zipBytes, std::string* error = nullptr);
    // The zip resource (type, id) of the current resource module, read once per module and kept.
    static std::shared_ptr<SkinArchive> FromResource(const std::string& type, UINT id);

    // The bytes of an entry; null when the zip has none of that name.
    const std::vector<std::uint8_t>* Entry(const std::string& name) const;
    std::vector<std::string> Names() const;
    // The picture of an entry, decoded and premultiplied once; null when missing or unreadable.
    std::shared_ptr<CImage> Picture(const std::string& name);

private:
    std::map<std::string, std::vector<std::uint8_t>> m_entries;
    std::map<std::string, std::shared_ptr<CImage>> m_pictures;
};

// Loads a picture from bytes and premultiplies its alpha once; null when it cannot be decoded.
std::shared_ptr<CImage> LoadPremultiplied(const std::vector<std::uint8_t>& bytes);
// The same for a picture resource (type, id) of the current resource module.
std::shared_ptr<CImage> LoadPictureResource(const std::string& type, UINT id);

} // namespace melno::skin
