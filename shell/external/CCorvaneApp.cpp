/*
 * Tracks the one live application object in a file-level pointer, set by the Claim member before
 * the page methods are built and cleared when it is destroyed.
 */
#include "shell/external/CCorvaneApp.h"

#include <stdexcept>

namespace {

CCorvaneApp* s_current = nullptr;

} // namespace

CCorvaneApp::Claim::Claim(CCorvaneApp* owner) : app(owner)
{
    // A second object throws here, before its external object is made.
    if (s_current != nullptr)
        throw std::logic_error("one application object at a time");
    s_current = app;
}

CCorvaneApp::Claim::~Claim()
{
    if (s_current == app)
        s_current = nullptr;
}

CCorvaneApp::CCorvaneApp(ExternalOptions options) : m_claim(this), m_external(*this, std::move(options)) {}

CCorvaneApp::~CCorvaneApp() = default;

CCorvaneApp* CCorvaneApp::Current() { return s_current; }
