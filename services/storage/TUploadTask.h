#pragma once
// One upload of the upload manager, as the upload-queue database stores it.
#include <cstdint>
#include <string>

struct TUploadTask {
    std::string TYPE;             // upload category; "LS" and "OV" are folders of slices
    int RELATEID = 0;             // id of the thing the upload belongs to
    std::string UUID;             // the upload's id; also its slice folder's name
    std::string CLIENTPATH;       // full path of the local file
    std::uint8_t TEMPO = 0;       // progress in percent
    int LastSliceIndex = 0;       // last slice stored as sent; 0 for a new task
    std::string SUBORDINATE;      // extra text from the page
    int STATUS = 0;               // 0 listed, 1 uploading, 2 stopped, 3 not started, 4 failed
    std::string UPLODTIME;        // "%m/%d %H:%M", local time of queueing
};
