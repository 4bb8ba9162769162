#pragma once
// The UI process's end of the window.external bridge: a D-Bus server private to this process, on a
// socket in a temporary folder only this user may enter, that takes peers authenticated by EXTERNAL
// (unix credentials) of this same user only. Each web process connects once, with the address it got
// as its extension's initialisation data, and asks Offer/Call (ui/web/Wire.h). Calls are served on
// the UI thread's main context, so they are answered inside nested modal loops too.
//
// UI thread only. The server lives until the process exits; its socket and folder go with it.
#include <cstdint>
#include <string>
#include <vector>

typedef struct _GDBusServer GDBusServer;

namespace melno::web {

// What became of a call into a page.
enum class PageCallResult {
    Sent,             // on its way to the web process showing the page
    PageNotReported,  // no web process has reported the page
    ConnectionClosed, // the connection of the web process that reported the page is closed
};

class ExternalServer {
public:
    static ExternalServer& Instance();

    // Starts listening (once). False when the server cannot be started (logged).
    bool Start();
    bool IsRunning() const { return m_server != nullptr; }
    // The address a peer connects to ("unix:path=...").
    const std::string& ClientAddress() const { return m_address; }
    // The folder holding the socket (mode 0700).
    const std::string& Folder() const { return m_folder; }

    // Asynchronously calls the global function `name` (valid UTF-8) of the page `pageId`'s main
    // frame with these strings (valid UTF-8), in the web process that last reported that page.
    // Calls to one page keep their order. Nothing is sent when no web process has reported the page
    // or its connection is closed; the result says which.
    PageCallResult CallPageFunction(std::uint64_t pageId, const std::string& name, const std::vector<std::string>& arguments);

    ~ExternalServer();

private:
    ExternalServer() = default;

    GDBusServer* m_server = nullptr;
    std::string m_folder;
    std::string m_address;
};

} // namespace melno::web
