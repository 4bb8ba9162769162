#pragma once
// Test helpers: a stand-in for the office program (a shell script that plays LibreOffice's part
// on the command line) and the PDF it hands out as its conversion.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace melno::test {

// A PDF of 8 cm by 6 cm pages, one per colour (0xRRGGBB).
void WriteColourPdf(const std::filesystem::path& path, const std::vector<std::uint32_t>& colours);

// A PNG picture of one colour (0xRRGGBB), `size` pixels square.
void WriteColourPng(const std::filesystem::path& path, std::uint32_t colour, int size = 64);

struct StandInOffice {
    // The PDF copied as "<stem>.pdf" into --outdir; none: the converter writes nothing.
    std::filesystem::path pdf;
    // Where the script records its arguments, one a line.
    std::filesystem::path argumentsFile;
    // When set, the script waits until this file exists before it converts.
    std::filesystem::path releaseFile;
    // When set, the script notes here whether a profile lock was there when it began.
    std::filesystem::path profileFolder;
    std::filesystem::path lockSeenFile;
};

// Writes the script to `path` (mode 0700).
void WriteStandInOffice(const std::filesystem::path& path, const StandInOffice& office);
// A script that writes its process id to `pidFile` and never ends.
void WriteEndlessOffice(const std::filesystem::path& path, const std::filesystem::path& pidFile);

// 0xRRGGBB of a PNG file's centre pixel; 0xFFFFFFFF when it cannot be read.
std::uint32_t PngCentreColour(const std::filesystem::path& png, int* width = nullptr);

} // namespace melno::test
