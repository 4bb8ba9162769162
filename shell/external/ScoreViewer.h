#pragma once
// The score viewer as the pages' score method drives it: a host window with an embedded page
// viewer, one per process, made on first use. The classroom's viewer serves it; the program's
// start-up installs it, tests install a recording one. Without one the score method does nothing.
//
// UI thread.
#include <functional>
#include <string>
#include <vector>

// The five numbers the page passes with a score.
struct ScoreFlags {
    int id = 0;
    int isPraise = 0;
    int isCollect = 0;
    int isSelf = 0;
    int isLogin = 0;
};

class IScoreViewer {
public:
    virtual ~IScoreViewer() = default;
    // Empties the viewer's page list and sets its current page to the first.
    virtual void ClearPages() = 0;
    virtual void SetScore(const ScoreFlags& flags) = 0;
    // Appends pages (local paths or web addresses of page pictures), in order.
    virtual void AddPages(const std::vector<std::string>& pages) = 0;
    // Creates the host window the first time; later calls do nothing.
    virtual void CreateHostOnce() = 0;
    // Loads the current page: 1 when it is being downloaded, 0 otherwise.
    virtual int LoadCurrentPage() = 0;
    // Zoom 1.0, the page centred at the next paint, and the viewer repainted now.
    virtual void ResetView() = 0;
    // Shows the host and the viewer when both windows exist.
    virtual void ShowWindows() = 0;
};

// The viewer, made on first use by the source installed last; null when none is installed.
using ScoreViewerSource = std::function<IScoreViewer*()>;
void SetScoreViewerSource(ScoreViewerSource source);
IScoreViewer* CurrentScoreViewer();
