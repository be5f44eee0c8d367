#pragma once

#include <string_view>

namespace corvellan::shell {

// A navigation that the web view is about to start, as the engine reports it.
struct NavigationRequest {
    std::string_view uri;
    // Started by the user (a click, a form sent): only these leave for the system's handler. The
    // engine cannot tell a frame's navigation from the top document's, but a frame's load is never
    // the user's gesture.
    bool user_gesture = false;
    // A new window (`window.open`, a link or form with a target of its own).
    bool new_window = false;
};

enum class NavigationVerdict {
    // The program's own page: it loads.
    Load,
    // Refused: nothing is requested.
    Refuse,
    // Refused here and handed to the system's handler of such addresses (http, https, mailto, tel).
    OpenOutside,
};

// Only the program's own scheme and host may load, in the top document and in every frame, so no
// other content ever reaches the command channel. No new window is ever opened.
[[nodiscard]] NavigationVerdict decide_navigation(const NavigationRequest& request);

// Whether `uri` belongs to the program's own origin ("corvellan://localhost/...").
[[nodiscard]] bool is_own_origin(std::string_view uri);

} // namespace corvellan::shell
