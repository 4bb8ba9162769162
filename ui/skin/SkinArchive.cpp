/*
 * Reads a skin zip held in memory into a map from entry name to bytes using libzip, and decodes
 * entries into premultiplied pictures when they are first asked for. Open copies every file entry
 * out and closes the zip before returning, so an archive keeps no libzip state. FromResource puts
 * a process-wide cache, keyed by resource module, type and id, in front of Open. Picture and
 * LoadPictureResource both end in LoadPremultiplied.
 */
#include "ui/skin/SkinArchive.h"

#include "runtime/Log.h"
#include "platform/TextConvert.h"

#include <zip.h>

#include <mutex>

namespace melno::skin {

// Any failure returns null and releases whatever libzip opened so far, so a partly readable zip
// gives no archive at all.
std::shared_ptr<SkinArchive> SkinArchive::Open(std::vector<std::uint8_t> zipBytes, std::string* error)
{
    auto fail = [&](const std::string& reason) -> std::shared_ptr<SkinArchive> {
        if (error)
            *error = reason;
        return nullptr;
    };
    if (zipBytes.empty())
        return fail("empty");
    zip_error_t zerror;
    zip_error_init(&zerror);
    // The source reads the caller's buffer in place; nothing is written anywhere.
    zip_source_t* source = zip_source_buffer_create(zipBytes.data(), zipBytes.size(), 0, &zerror);
    if (!source) {
        std::string reason = zip_error_strerror(&zerror);
        zip_error_fini(&zerror);
        return fail(reason);
    }
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &zerror);
    if (!archive) {
        // A failed open leaves the source with the caller, so it is freed here; after a successful
        // open, closing the archive releases it.
        zip_source_free(source);
        std::string reason = zip_error_strerror(&zerror);
        zip_error_fini(&zerror);
        return fail(reason);
    }
    zip_error_fini(&zerror);
    auto result = std::shared_ptr<SkinArchive>(new SkinArchive());
    // A negative count skips the loop and gives an empty archive.
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    // Skins are small: an entry above this size is refused rather than held in memory.
    constexpr zip_uint64_t kMaxEntryBytes = 32u << 20;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME) ||
            !(stat.valid & ZIP_STAT_SIZE))
            continue;
        std::string name = stat.name;
        // Names ending in '/' are directory entries and carry no bytes.
        if (name.empty() || name.back() == '/')
            continue;
        // 32u << 20 is 32 MiB, and one oversized entry rejects the whole zip, not just that entry.
        if (stat.size > kMaxEntryBytes) {
            zip_close(archive);
            return fail("entry too large: " + name);
        }
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        if (!file) {
            zip_close(archive);
            return fail("unreadable entry: " + name);
        }
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stat.size));
        // A read returning fewer bytes than the declared size, or an error, fails the zip; an
        // empty entry is stored without reading.
        zip_int64_t got = bytes.empty() ? 0 : zip_fread(file, bytes.data(), bytes.size());
        zip_fclose(file);
        if (got < 0 || static_cast<zip_uint64_t>(got) != stat.size) {
            zip_close(archive);
            return fail("short entry: " + name);
        }
        // A name that occurs twice keeps the bytes of its last entry.
        result->m_entries[name] = std::move(bytes);
    }
    zip_close(archive); // read-only: writes nothing back
    return result;
}

// The lock is held while Open parses, so concurrent callers wait for one another.
std::shared_ptr<SkinArchive> SkinArchive::FromResource(const std::string& type, UINT id)
{
    static std::mutex lock;
    static std::map<std::string, std::pair<ui::ResourceBytes, std::shared_ptr<SkinArchive>>> cache;
    ui::ResourceBytes bytes = ui::FindResource(type, id);
    if (!bytes)
        return nullptr;
    std::string key = ui::ResourceModule::Current() + "/" + type + "/" + std::to_string(id);
    std::lock_guard guard(lock);
    auto it = cache.find(key);
    // A module that registers its zip again gets the new one.
    if (it != cache.end() && it->second.first == bytes)
        return it->second.second;
    std::string error;
    // A failed parse is logged and not cached, so the next call for the same key parses again.
    auto archive = Open(*bytes, &error);
    if (!archive) {
        WriteNamedLogLine("skin", "unreadable skin zip " + key + ": " + platform::VisibleText(error));
        return nullptr;
    }
    // The bytes are kept beside the archive so a later call can tell whether the module's zip has
    // changed.
    cache[key] = {bytes, archive};
    return archive;
}

const std::vector<std::uint8_t>* SkinArchive::Entry(const std::string& name) const
{
    auto it = m_entries.find(name);
    return it == m_entries.end() ? nullptr : &it->second;
}

// Names come out in the map's sorted order, not in zip order.
std::vector<std::string> SkinArchive::Names() const
{
    std::vector<std::string> names;
    for (const auto& [name, bytes] : m_entries)
        names.push_back(name);
    return names;
}

std::shared_ptr<CImage> SkinArchive::Picture(const std::string& name)
{
    auto it = m_pictures.find(name);
    if (it != m_pictures.end())
        return it->second;
    const auto* bytes = Entry(name);
    auto picture = bytes ? LoadPremultiplied(*bytes) : nullptr;
    m_pictures[name] = picture; // a missing picture is remembered as missing
    return picture;
}

std::shared_ptr<CImage> LoadPremultiplied(const std::vector<std::uint8_t>& bytes)
{
    auto image = std::make_shared<CImage>();
    // Any non-zero result from LoadFromMemory counts as a failure.
    if (bytes.empty() || image->LoadFromMemory(bytes.data(), bytes.size()) != 0)
        return nullptr;
    PremultiplyAlpha(image.get());
    return image;
}

// Nothing is cached here: each call decodes the resource again.
std::shared_ptr<CImage> LoadPictureResource(const std::string& type, UINT id)
{
    ui::ResourceBytes bytes = ui::FindResource(type, id);
    return bytes ? LoadPremultiplied(*bytes) : nullptr;
}

} // namespace melno::skin
