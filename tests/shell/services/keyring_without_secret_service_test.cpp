/*
 * Runs the real Secret Service storage on a private session bus where no secret service answers.
 * "open" must fail with the fixed prefix, and only the prefix is compared because the bus error
 * follows it in parentheses.
 */
#include "private_secret_service.hpp"
#include "service_calls.hpp"
#include "shell/gtk/secret_service_storage.hpp"
#include "shell/services/keyring/keyring_service.hpp"

#include <gtest/gtest.h>

namespace corvellan::shell {
namespace {

TEST(KeyringWithoutSecretService, OpenFailsWithItsText) {
    const testing::PrivateSecretService bus(testing::PrivateSecretService::Secrets::Absent);
    auto service = make_keyring_service(secret_service_storage("com.corvellan.app", "Corvellan"),
                                        std::make_shared<ResourceTable>());
    const auto opened = testing::call_service(*service, "open", "{}");
    ASSERT_FALSE(opened.has_value()) << *opened;
    EXPECT_TRUE(
        opened.error().starts_with("cannot open the key storage: no Secret Service answers on the session bus ("))
        << opened.error();
}

} // namespace
} // namespace corvellan::shell
