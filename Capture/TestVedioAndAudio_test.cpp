#include "Capture/TestVedioAndAudio.h"

#include <gtest/gtest.h>

namespace {

// "name:loudness" items.
std::vector<TMicrophoneResult> Results(const std::vector<std::pair<std::string, int>>& items)
{
    std::vector<TMicrophoneResult> results;
    for (const auto& [name, loudness] : items) {
        TMicrophoneResult result;
        result.friendlyName = name;
        result.loudness = loudness;
        results.push_back(result);
    }
    return results;
}

struct VerdictCase {
    std::vector<std::pair<std::string, int>> results;
    std::string saved;
    int verdict;
    std::string toSave;
};

class MicrophoneVerdict : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(MicrophoneVerdict, ChoosesAndSavesAsDesigned)
{
    std::string toSave = "untouched";
    EXPECT_EQ(ComputeMicrophoneVerdict(Results(GetParam().results), GetParam().saved, toSave), GetParam().verdict);
    EXPECT_EQ(toSave, GetParam().toSave);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MicrophoneVerdict,
    ::testing::Values(
        VerdictCase{{}, "", 2, ""},
        VerdictCase{{{"A", 0}, {"B", 0}}, "A", 2, ""},                 // silence counts as not working
        VerdictCase{{{"A", 0}, {"B", 40}}, "", 0, "B"},                // the one that works is saved
        VerdictCase{{{"A", 40}, {"B", 0}}, "B", 0, "A"},               // saved one silent, one listed before works
        VerdictCase{{{"B", 0}, {"A", 40}}, "B", 0, ""},                // saved one silent, nothing works before it
        VerdictCase{{{"A", 40}, {"B", 30}}, "B", 0, ""},               // several work, the saved among them
        VerdictCase{{{"A", 40}, {"B", 30}, {"C", 0}}, "C", 4, "A"},    // saved silent: first working before it
        VerdictCase{{{"A", 40}, {"B", 30}}, "Z", 4, "A"},              // saved one not listed
        VerdictCase{{{"C", 0}, {"A", 40}, {"B", 30}}, "C", 4, "" }));  // nothing works before the saved one

TEST(DeviceCheck, PickKeepsAWorkingSavedMicrophone)
{
    EXPECT_EQ(PickMicrophoneName(Results({{"A", 5}, {"B", 5}}), "B"), "B");
    EXPECT_EQ(PickMicrophoneName(Results({{"A", 5}, {"B", 5}}), ""), "A");
    EXPECT_EQ(PickMicrophoneName(Results({{"A", 0}}), ""), "");
}

} // namespace
