// The program's entry point. The application shell (hall window, web pages) is not built yet: for now
// the program says so and exits, so that the run command builds and starts something real.
#include <cstdio>

int main(int argc, char** argv)
{
    (void)argc;
    (void)argv;
    std::printf("melno: the hall window is not built yet; run tools/test.sh to exercise what is.\n");
    return 0;
}
