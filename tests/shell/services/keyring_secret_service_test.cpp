#include "private_secret_service.hpp"
#include "service_calls.hpp"
#include "shell/gtk/secret_service_storage.hpp"
#include "shell/services/keyring/keyring_service.hpp"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <memory>

namespace corvellan::shell {
namespace {

using testing::call_service;

// One gnome-keyring for the whole program, as one desktop session serves every start of it.
class KeyringOnSecretService : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        session_ = new testing::PrivateSecretService(testing::PrivateSecretService::Secrets::Running);
    }
    static void TearDownTestSuite() {
        delete session_;
        session_ = nullptr;
    }

    // A service as a fresh start of the program makes it.
    static std::unique_ptr<Service> start_service() {
        return make_keyring_service(secret_service_storage("com.corvellan.app", "Corvellan"),
                                    std::make_shared<ResourceTable>());
    }
    static std::string open(Service& service) {
        auto rid = call_service(service, "open", "{}");
        if (!rid) ADD_FAILURE() << rid.error();
        return rid.value_or("0");
    }

    static testing::PrivateSecretService* session_;
};

testing::PrivateSecretService* KeyringOnSecretService::session_ = nullptr;

TEST_F(KeyringOnSecretService, ValueSetBeforeARestartIsReadAfterIt) {
    {
        auto service = start_service();
        const std::string rid = open(*service);
        EXPECT_EQ(call_service(*service, "get", R"({"rid":)" + rid + R"(,"key":"api_key"})"), lib::Answer("null"));
        EXPECT_EQ(call_service(*service, "set", R"({"rid":)" + rid + R"(,"key":"api_key","value":"gsk_first"})"),
                  lib::Answer("null"));
        EXPECT_EQ(call_service(*service, "set", R"({"rid":)" + rid + R"(,"key":"api_key","value":"gsk_second"})"),
                  lib::Answer("null"));
    }
    auto restarted = start_service();
    const std::string rid = open(*restarted);
    EXPECT_EQ(call_service(*restarted, "get", R"({"rid":)" + rid + R"(,"key":"api_key"})"),
              lib::Answer(R"("gsk_second")"));
    EXPECT_EQ(call_service(*restarted, "get", R"({"rid":)" + rid + R"(,"key":"other"})"), lib::Answer("null"));

    // Kept under the application's schema, one attribute naming the entry, where any client finds it.
    const SecretSchema schema{"com.corvellan.app", SECRET_SCHEMA_NONE, {{"entry", SECRET_SCHEMA_ATTRIBUTE_STRING}}};
    gchar* found = secret_password_lookup_sync(&schema, nullptr, nullptr, "entry", "api_key", nullptr);
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found, "gsk_second");
    secret_password_free(found);
}

// The Secret Service takes an entry name as a C string: one with a NUL would be cut there and
// reach the entry before it.
TEST_F(KeyringOnSecretService, AnEntryNameWithANulIsRefusedAndTheEntryBeforeItStays) {
    auto service = start_service();
    const std::string rid = open(*service);
    ASSERT_EQ(call_service(*service, "set", R"({"rid":)" + rid + R"(,"key":"api_key","value":"gsk_kept"})"),
              lib::Answer("null"));
    for (const char* command : {"set", "get"}) {
        EXPECT_EQ(call_service(*service, command,
                               R"({"rid":)" + rid + R"(,"key":"api_key\u0000shadow","value":"gsk_shadow"})"),
                  lib::Answer(std::unexpected(std::string("invalid args `key` for command `") + command +
                                              "`: the entry name holds a NUL character")))
            << command;
    }
    EXPECT_EQ(call_service(*service, "get", R"({"rid":)" + rid + R"(,"key":"api_key"})"), lib::Answer(R"("gsk_kept")"));
}

TEST_F(KeyringOnSecretService, CanaryIsNowhereInClearOnDisk) {
    const std::string canary = "gsk_canary_7f3a9c1e5b2d4f60";
    {
        auto service = start_service();
        const std::string rid = open(*service);
        ASSERT_EQ(
            call_service(*service, "set", R"({"rid":)" + rid + R"(,"key":"api_key","value":")" + canary + R"("})"),
            lib::Answer("null"));
        ASSERT_EQ(call_service(*service, "get", R"({"rid":)" + rid + R"(,"key":"api_key"})"),
                  lib::Answer("\"" + canary + "\""));
    }
    // The keyring did write its file; the canary must not be readable in it or anywhere else.
    EXPECT_TRUE(std::filesystem::exists(session_->root() / "data/keyrings/login.keyring"));
    EXPECT_EQ(session_->files_holding(canary), std::vector<std::filesystem::path>{});
}

} // namespace
} // namespace corvellan::shell
