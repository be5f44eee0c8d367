#pragma once

#include "lib/contract/command.hpp"

#include <boost/json/parse.hpp>

#include <chrono>
#include <future>
#include <memory>
#include <string_view>

namespace corvellan::testing {

// Makes a call whose answer a test can wait for.
struct CallProbe {
    lib::Call call;
    std::future<lib::Answer> answer;

    // Waits for the answer; fails the test after the time-out.
    lib::Answer wait(std::chrono::seconds timeout = std::chrono::seconds(60));
};

CallProbe make_call(std::string name, std::string_view arguments_json = "{}");

} // namespace corvellan::testing
