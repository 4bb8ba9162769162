// The program's entry point. The application shell (hall window, web pages) is not built yet: for now
// the program opens its log, starts the task dispatcher, says what it is and exits, so that the run
// command builds and starts something real.
#include <cstdio>

#include "runtime/Log.h"
#include "runtime/TTaskHander.h"

int main()
{
    OpenLog();
    StartTaskDispatcher();
    LOG_INFO("App", "started");
    std::printf("melno: the hall window is not built yet; run tools/test.sh to exercise what is.\n");
    StopTaskDispatcher();
    CloseLog();
    return 0;
}
