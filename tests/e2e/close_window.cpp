// Closes a window as a user does with its close button: `corvellan_e2e_close_window <window id>`
// on the display that DISPLAY names. Exits 0 when the request went out.
#include "x_window.hpp"

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    const char* display = std::getenv("DISPLAY");
    if (argc != 2 || display == nullptr) return 2;
    return corvellan::shell::testing::request_close(display, std::stoul(argv[1], nullptr, 0)) ? 0 : 1;
}
