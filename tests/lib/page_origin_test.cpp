// Which addresses count as our page: the window's navigation lock and the
// bridge both rest on this one rule.
#include "platform/page_origin.h"

#include <gtest/gtest.h>

namespace reveri {
namespace {

TEST(PageOrigin, OnlyTheAppHostOfOurSchemeIsOurs)
{
    const std::pair<const char*, bool> cases[] = {
        {"reveri://app/", true},
        {"reveri://app/index.html", true},
        {"reveri://app/assets/didi-basics.png?x=1#y", true},
        {kPageUri, true},
        {"reveri://app", false}, // not a document address of ours
        {"reveri://app.evil/index.html", false},
        {"reveri://application/", false},
        {"reveri://app:80/", false},
        {"reveri://user@app/", false},
        {"reveri://other/index.html", false},
        {"REVERI://app/", false},
        {"http://app/", false},
        {"https://reveri.app/", false},
        {"about:blank", false},
        {"about:srcdoc", false},
        {"data:text/html,reveri://app/", false},
        {"file:///reveri://app/", false},
        {"", false},
    };
    for (const auto& [uri, ours] : cases) EXPECT_EQ(isPageAddress(uri), ours) << uri;
}

} // namespace
} // namespace reveri
