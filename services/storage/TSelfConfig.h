#pragma once
// One user's settings, as stored in the settings database (isStartRun lives in the autostart entry).
#include <string>

struct TSelfConfig {
    int isStartRun = 0;
    int isAutoLogin = 0;
    int isClose = 0;
    int MicVol = 0;
    int LoudVol = 0;
    int isMicEnHance = 0;
    int isMicDenoise = 0;
    int isAEC = 0;
    int EnHanceTimes = 0;
    int isVideo = 0;
    std::string CurrentMicName;
    std::string CurrentLoudName;
    std::string CurrentVideoName;

    bool operator==(const TSelfConfig&) const = default;
};

// A saved login of the login page.
struct TLoginPair {
    std::string UserName;
    std::string PassWord;
    int isAutoLogin = 0;
};
