/*
 * Checks decide_navigation against a table that pairs each request, a URL and two flags, with the
 * verdict it must get.
 */
#include "shell/navigation_policy.hpp"

#include <gtest/gtest.h>

namespace corvellan::shell {
namespace {

struct NavigationCase {
    const char* name;
    NavigationRequest request;
    NavigationVerdict verdict;
};

// Lets gtest print a failing case by its name.
void PrintTo(const NavigationCase& c, std::ostream* out) { *out << c.name; }

class Navigation : public ::testing::TestWithParam<NavigationCase> {};

TEST_P(Navigation, LoadsOnlyTheProgramsOwnOrigin) {
    EXPECT_EQ(decide_navigation(GetParam().request), GetParam().verdict);
}

using V = NavigationVerdict;

// Clicked https, mailto and tel links are handed outside. A scripted http request is refused, and
// so are file, ftp, about, data, javascript and scheme-less URLs even when clicked. Both rows with
// the last flag set are refused, even the one for the program's own page.
INSTANTIATE_TEST_SUITE_P(
    Table, Navigation,
    ::testing::Values(
        NavigationCase{"StartPage", {"corvellan://localhost/index.html", false, false}, V::Load},
        NavigationCase{"Reload", {"corvellan://localhost/", true, false}, V::Load},
        NavigationCase{"OwnOriginAnyCase", {"CORVELLAN://LocalHost/index.html?x#y", false, false}, V::Load},
        NavigationCase{"BareOrigin", {"corvellan://localhost", false, false}, V::Load},
        NavigationCase{"HostIsNotAPrefix", {"corvellan://localhost.example.org/", true, false}, V::Refuse},
        NavigationCase{"UserPartMakesAnotherOrigin", {"corvellan://x@localhost/", true, false}, V::Refuse},
        NavigationCase{"Port", {"corvellan://localhost:80/", true, false}, V::Refuse},
        NavigationCase{"OtherHost", {"corvellan://example.org/index.html", true, false}, V::Refuse},
        NavigationCase{"ScriptedHttp", {"http://127.0.0.1:8080/", false, false}, V::Refuse},
        NavigationCase{"ClickedHttps", {"https://example.org/", true, false}, V::OpenOutside},
        NavigationCase{"ClickedMailto", {"mailto:someone@example.org", true, false}, V::OpenOutside},
        NavigationCase{"ClickedTel", {"TEL:+33100000000", true, false}, V::OpenOutside},
        NavigationCase{"ClickedFile", {"file:///etc/passwd", true, false}, V::Refuse},
        NavigationCase{"ClickedFtp", {"ftp://example.org/", true, false}, V::Refuse},
        NavigationCase{"Blank", {"about:blank", false, false}, V::Refuse},
        NavigationCase{"Data", {"data:text/html,<p>x</p>", true, false}, V::Refuse},
        NavigationCase{"JavascriptScheme", {"javascript:alert(1)", true, false}, V::Refuse},
        NavigationCase{"NoScheme", {"index.html", true, false}, V::Refuse},
        NavigationCase{"NewWindowOfTheOwnPage", {"corvellan://localhost/index.html", true, true}, V::Refuse},
        NavigationCase{"NewWindowOfAnOutsidePage", {"https://example.org/", true, true}, V::Refuse}));

} // namespace
} // namespace corvellan::shell
