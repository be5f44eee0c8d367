/*
 * Starts a private Xvfb that picks a free display itself and reports its number on standard error,
 * then keeps that display's name for clients.
 */
#include "private_display.hpp"

#include <gtest/gtest.h>

#include <map>
#include <regex>

namespace corvellan::shell::testing {

PrivateDisplay::PrivateDisplay(int width, int height) {
    using namespace std::chrono_literals;
    server_.emplace(std::vector<std::string>{"Xvfb", "-displayfd", "2", "-screen", "0",
                                             std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten",
                                             "tcp", "-noreset"},
                    std::map<std::string, std::optional<std::string>>{});
    // With -displayfd 2 the number arrives as a whole line of digits on standard error, for
    // example "99", which becomes the name ":99".
    const auto number = server_->wait_for_line(std::regex("[0-9]+"), 30s);
    if (!number) {
        ADD_FAILURE() << "Xvfb did not start: " << server_->standard_error();
        return;
    }
    name_ = ":" + *number;
}

} // namespace corvellan::shell::testing
