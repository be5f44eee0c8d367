/*
 * Checks how the client is built. Options left out take the build's base URL and the model names
 * shown, and options given are kept byte for byte, spaces and empty strings included. The
 * authorization value is the key after "Bearer ". Base and path are joined by plain concatenation,
 * so a base ending in "/v1/" plus "/models" keeps both slashes, in the client and in a copy of it
 * alike.
 */
#include "groq/groq_client.hpp"

#include "config/build_settings.hpp"

#include <gtest/gtest.h>

namespace corvellan::groq {
namespace {

TEST(GroqClient, AbsentOptionsTakeTheirDefaults) {
    auto client = GroqClient::create("gsk_key", config::build_settings().service_base_url);
    ASSERT_TRUE(client);
    EXPECT_EQ(client->base_url(), config::build_settings().service_base_url);
    EXPECT_EQ(client->audio_model(), "corv-audio");
    EXPECT_EQ(client->text_model(), "corv-text");
    EXPECT_EQ(client->authorization().name, "Authorization");
    EXPECT_EQ(client->authorization().value, "Bearer gsk_key");
}

TEST(GroqClient, TheDefaultBaseUrlIsHttpsEndingInV1) {
    const std::string& base = config::build_settings().service_base_url;
    EXPECT_TRUE(base.starts_with("https://")) << base;
    EXPECT_TRUE(base.ends_with("/v1")) << base;
}

TEST(GroqClient, PresentOptionsAreTakenUnchangedAndUrlsAreJoinedAsTheyAre) {
    auto client = GroqClient::create(" key ", "http://127.0.0.1:9/v1/", "a", "");
    ASSERT_TRUE(client);
    EXPECT_EQ(client->audio_model(), "a");
    EXPECT_EQ(client->text_model(), "");
    EXPECT_EQ(client->url("/models"), "http://127.0.0.1:9/v1//models");
    EXPECT_EQ(client->authorization().value, "Bearer  key ");

    GroqClient copy = *client;
    EXPECT_EQ(copy.url("/chat/completions"), "http://127.0.0.1:9/v1//chat/completions");
}

} // namespace
} // namespace corvellan::groq
