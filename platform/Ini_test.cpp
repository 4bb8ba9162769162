/*
 * Tests for the INI reader against temporary files: integers with mixed-case names, blanks,
 * trailing garbage, a sign and non-numeric text, the fallback for a missing file, section or key,
 * a UTF-16LE file with its BOM, and string values with quotes, empty values and the same key in
 * two sections.
 */
#include "platform/Ini.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

std::string WriteTemp(const std::string& name, const std::string& bytes)
{
    // The process id in the name keeps parallel test runs from writing the same file.
    auto path = std::filesystem::temp_directory_path() / ("melno_ini_" + std::to_string(::getpid()) + name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
}

} // namespace

TEST(Ini, ReadsIntegersLikeGetPrivateProfileInt)
{
    // LogLevel=7 sits in [Other] and must be ignored; " loglevel = 2 " matches only after trimming
    // and case folding.
    const auto path = WriteTemp("a.ini", "; comment\r\n[Other]\r\nLogLevel=7\r\n[SuperLog]\r\n"
                                          " loglevel = 2 \r\nMaxLogFileLen=30720xyz\r\nNeg=-5\r\nText=abc\r\n");
    EXPECT_EQ(platform::GetPrivateProfileInt("SuperLog", "LogLevel", 1, path), 2);
    EXPECT_EQ(platform::GetPrivateProfileInt("superlog", "MaxLogFileLen", 5, path), 30720);
    EXPECT_EQ(platform::GetPrivateProfileInt("SuperLog", "Neg", 1, path), -5);
    // "abc" has no digits, so the result is 0 rather than the fallback 9.
    EXPECT_EQ(platform::GetPrivateProfileInt("SuperLog", "Text", 9, path), 0);
    EXPECT_EQ(platform::GetPrivateProfileInt("SuperLog", "Missing", 9, path), 9);
    EXPECT_EQ(platform::GetPrivateProfileInt("Missing", "LogLevel", 9, path), 9);
    EXPECT_EQ(platform::GetPrivateProfileInt("SuperLog", "LogLevel", 9, path + ".none"), 9);
    std::filesystem::remove(path);
}

TEST(Ini, ReadsUtf16FilesWithAByteOrderMark)
{
    const std::string text = "[SuperLog]\r\nLogLevel=0\r\n";
    std::string bytes = "\xFF\xFE";
    // Each ASCII character followed by a zero byte is its UTF-16LE unit.
    for (char c : text) {
        bytes.push_back(c);
        bytes.push_back('\0');
    }
    const auto path = WriteTemp("b.ini", bytes);
    EXPECT_EQ(platform::GetPrivateProfileInt("SuperLog", "LogLevel", 1, path), 0);
    std::filesystem::remove(path);
}

TEST(Ini, ReadsTexts)
{
    const auto path = WriteTemp("s.ini", "[Web]\r\n Host = 127.0.0.1:8080 \r\nQuoted=\" a b \"\r\nEmpty=\r\n"
                                          "[Xmpp]\r\nHost=other\r\n");
    EXPECT_EQ(platform::GetPrivateProfileString("web", "host", "d", path), "127.0.0.1:8080");
    EXPECT_EQ(platform::GetPrivateProfileString("Web", "Quoted", "d", path), " a b ");
    EXPECT_EQ(platform::GetPrivateProfileString("Web", "Empty", "d", path), "");
    EXPECT_EQ(platform::GetPrivateProfileString("Web", "Missing", "d", path), "d");
    EXPECT_EQ(platform::GetPrivateProfileString("Xmpp", "Host", "d", path), "other");
    EXPECT_EQ(platform::GetPrivateProfileString("Web", "Host", "d", path + ".none"), "d");
    std::filesystem::remove(path);
}
