// The login page's saves with a Secret Service: gnome-keyring on a private session bus keeps the
// remembered passwords, and the page reads them back.
#include "shell/testing/LoginPageCases.h"
#include "tests/storage/PrivateKeyring.h"

namespace {

class LoginPageWithSecretService : public testing::TestWithParam<login_cases::LoginCase> {
protected:
    static void SetUpTestSuite()
    {
        s_folder = new storage_testing::TempFolder;
        s_keyring = new PrivateKeyring;
        s_ready = s_keyring->Start(s_folder->Path());
    }
    static void TearDownTestSuite()
    {
        delete s_keyring;
        delete s_folder;
    }
    void SetUp() override { ASSERT_TRUE(s_ready) << s_keyring->Error(); }

    static inline storage_testing::TempFolder* s_folder = nullptr;
    static inline PrivateKeyring* s_keyring = nullptr;
    static inline bool s_ready = false;
};

TEST_P(LoginPageWithSecretService, Saves) { login_cases::RunLoginCase(GetParam(), true); }

INSTANTIATE_TEST_SUITE_P(Cases, LoginPageWithSecretService, testing::ValuesIn(login_cases::kCases),
                         login_cases::CaseName);

} // namespace
