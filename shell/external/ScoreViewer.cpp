/*
 * Holds the installed viewer source in a function-local static that SetScoreViewerSource replaces;
 * CurrentScoreViewer calls it, or answers null when none is installed.
 */
#include "shell/external/ScoreViewer.h"

namespace {

ScoreViewerSource& Source()
{
    static ScoreViewerSource s_source;
    return s_source;
}

} // namespace

void SetScoreViewerSource(ScoreViewerSource source) { Source() = std::move(source); }

IScoreViewer* CurrentScoreViewer() { return Source() ? Source()() : nullptr; }
