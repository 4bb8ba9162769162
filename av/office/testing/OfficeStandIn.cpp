/*
 * Builds test material with cairo and the shell: multi-page PDFs with one colour per page,
 * single-colour PNGs, and shell scripts that take the office program's place on the command line.
 * The converter script records its arguments, can note a profile lock and wait for a release file,
 * then copies a given PDF into the folder after --outdir. Tests read the rendered pictures back
 * through PngCentreColour.
 */
#include "av/office/testing/OfficeStandIn.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <fstream>

namespace fs = std::filesystem;

namespace melno::test {

namespace {

// Single quotes make the shell treat a temp path with spaces or special characters as one word.
std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

void WriteScript(const fs::path& path, const std::string& body)
{
    std::ofstream(path) << "#!/bin/sh\n" << body;
    fs::permissions(path, fs::perms::owner_all);
}

} // namespace

void WriteColourPdf(const fs::path& path, const std::vector<std::uint32_t>& colours)
{
    // 226.77 by 170.08 points is 8 cm by 6 cm at 72 points per inch (8 / 2.54 × 72 ≈ 226.77).
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), 226.77, 170.08);
    cairo_t* cr = cairo_create(surface);
    for (std::uint32_t colour : colours) {
        // Splits 0xRRGGBB into the 0–1 channels cairo takes. For example, 0x00FF00 gives 0, 1, 0.
        cairo_set_source_rgb(cr, ((colour >> 16) & 255) / 255.0, ((colour >> 8) & 255) / 255.0, (colour & 255) / 255.0);
        cairo_paint(cr);
        // Each colour ends its own page, so the PDF has exactly as many pages as the vector has
        // colours.
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

void WriteColourPng(const fs::path& path, std::uint32_t colour, int size)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, size, size);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, ((colour >> 16) & 255) / 255.0, ((colour >> 8) & 255) / 255.0, (colour & 255) / 255.0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
}

void WriteStandInOffice(const fs::path& path, const StandInOffice& office)
{
    std::string body;
    if (!office.argumentsFile.empty())
        body += "printf '%s\\n' \"$@\" > " + Quoted(office.argumentsFile) + "\n";
    if (!office.lockSeenFile.empty())
        body += "[ -e " + Quoted(office.profileFolder / ".lock") + " ] && touch " + Quoted(office.lockSeenFile) + "\n";
    if (!office.releaseFile.empty())
        body += "while [ ! -e " + Quoted(office.releaseFile) + " ]; do sleep 0.02; done\n";
    // Walks the arguments, keeping the one after --outdir as the output folder and the last one as
    // the source file.
    body += "prev=; for a; do [ \"$prev\" = --outdir ] && outdir=$a; prev=$a; last=$a; done\n"
            "name=$(basename \"$last\")\n";
    if (!office.pdf.empty())
        body += "cp " + Quoted(office.pdf) + " \"$outdir/${name%.*}.pdf\"\n";
    WriteScript(path, body);
}

void WriteEndlessOffice(const fs::path& path, const fs::path& pidFile)
{
    // exec makes sleep take over the shell's process, so the written id is the process the
    // converter must kill.
    WriteScript(path, "echo $$ > " + Quoted(pidFile) + "\nexec sleep 600\n");
}

std::uint32_t PngCentreColour(const fs::path& png, int* width)
{
    cairo_surface_t* surface = cairo_image_surface_create_from_png(png.c_str());
    // All ones cannot be a 24-bit colour, so it marks a picture that could not be read.
    std::uint32_t colour = 0xFFFFFFFF;
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        // Flushing is needed before cairo's pixel memory is read directly.
        cairo_surface_flush(surface);
        const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
        const auto* row = cairo_image_surface_get_data(surface) + (h / 2) * cairo_image_surface_get_stride(surface);
        // Takes the pixel at column w/2 of row h/2. Cairo stores each pixel as a native 32-bit
        // word with red in bits 16–23, and the mask drops the alpha or unused top byte.
        colour = reinterpret_cast<const std::uint32_t*>(row)[w / 2] & 0xFFFFFF;
        if (width)
            *width = w;
    }
    cairo_surface_destroy(surface);
    return colour;
}

} // namespace melno::test
