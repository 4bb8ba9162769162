// Logger probe for tests: opens the log of its program folder (MELNO_HOME) and writes each
// argument pair "named NAME TEXT", "text TEXT" or "error TEXT" as one line.
#include "runtime/Log.h"

#include <cstring>

int main(int argc, char** argv)
{
    if (!OpenLog())
        return 2;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "named") == 0 && i + 2 < argc) {
            WriteNamedLogLine(argv[i + 1], argv[i + 2]);
            i += 2;
        } else if (std::strcmp(argv[i], "text") == 0 && i + 1 < argc) {
            WriteLogText(argv[++i]);
        } else if (std::strcmp(argv[i], "error") == 0 && i + 1 < argc) {
            WriteLogLine(argv[++i], 2);
        }
    }
    return 0;
}
