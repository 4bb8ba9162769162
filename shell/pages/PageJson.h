#pragma once
// The text layout every page JSON builder writes, and the one way texts enter it: every text handed
// to a page is valid UTF-8, whatever bytes a peer or a database held (malformed ones become U+FFFD).
#include <json/value.h>

#include <string>
#include <string_view>
#include <vector>

namespace shell {

// A JSON string of text, malformed UTF-8 replaced.
Json::Value PageText(std::string_view text);

// The styled layout of im/json; a null root is "null" and a line feed.
std::string WritePageJson(const Json::Value& root);

// {arrayName: [makeEntry(item), ...]} in the items' order; "null" and a line feed for no items.
template <class Item, class MakeEntry>
std::string WriteListJson(const std::vector<Item>& items, const char* arrayName, MakeEntry makeEntry)
{
    Json::Value root;
    for (const Item& item : items)
        root[arrayName].append(makeEntry(item));
    return WritePageJson(root);
}

} // namespace shell
