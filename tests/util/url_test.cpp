#include "util/url.h"

#include <gtest/gtest.h>

namespace {

using reveri::url::parse;

struct Case {
    const char* input;
    const char* href; // nullptr: the parser refuses the input
};

// Serializations checked against the URL Standard (and Node's URL where it agrees).
const Case kCases[] = {
    // IPv4 in its numeric forms
    {"http://0x7f.0.0.1/", "http://127.0.0.1/"},
    {"http://0177.0.0.1/", "http://127.0.0.1/"},
    {"http://2130706433/", "http://127.0.0.1/"},
    {"http://127.1/", "http://127.0.0.1/"},
    {"http://0x7F000001/", "http://127.0.0.1/"},
    {"http://1.2.3.4./", "http://1.2.3.4/"},
    {"http://4294967295/", "http://255.255.255.255/"},
    {"http://4294967296/", nullptr},
    {"http://1.2.3.4.5/", nullptr},
    {"http://256.1.1.1/", nullptr},
    {"http://1.2.3.09/", nullptr},
    {"http://0x/", "http://0.0.0.0/"},
    {"http://foo.0x10/", nullptr}, // ends in a number, so the whole host must be IPv4
    {"http://1.2.x/", "http://1.2.x/"},
    // IPv6
    {"http://[::1]:3000", "http://[::1]:3000/"},
    {"http://[0:0:0:0:0:0:0:1]/", "http://[::1]/"},
    {"http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/"},
    {"http://[::ffff:192.168.0.1]/", "http://[::ffff:c0a8:1]/"},
    {"http://[1:2:3:4:5:6:7:8:9]/", nullptr},
    {"http://[::1/", nullptr},
    {"http://[::1.2.3]/", nullptr},
    // hosts through UTS #46
    {"http://LOCALHOST", "http://localhost/"},
    {"http://faß.de/", "http://xn--fa-hia.de/"},
    {"http://BÜCHER.example/", "http://xn--bcher-kva.example/"},
    {"http://ＥＸＡＭＰＬＥ.com/", "http://example.com/"},
    {"http://ex%41mple.com/", "http://example.com/"},
    {"http://a\u00adb.com/", "http://ab.com/"},
    {"http://xn--/", nullptr},
    {"http://a%20b/", nullptr},
    {"http://a<b/", nullptr},
    {"http://%zz/", nullptr},
    {"http://a..b/", "http://a..b/"},
    // backslashes, tabs and newlines
    {"http:\\\\example.com\\a\\b", "http://example.com/a/b"},
    {"https:example.com", "https://example.com/"},
    {"foo://h\\a", nullptr}, // not a delimiter outside special URLs: a forbidden host code point
    {"foo://h/a\\b", "foo://h/a\\b"},
    {"ht\ttp://exa\nmple.com/p\rq", "http://example.com/pq"},
    {"  \x01https://h/ \x1f", "https://h/"},
    // user info
    {"https://user:pa:ss@host/", "https://user:pa%3Ass@host/"},
    {"https://a@b@host/", "https://a%40b@host/"},
    {"https://:@host/", "https://host/"},
    {"https://@host/", "https://host/"},
    {"http://user@/", nullptr},
    {"https://us er:é@host/", "https://us%20er:%C3%A9@host/"},
    // ports, paths, queries, fragments
    {"https://h:443/", "https://h/"},
    {"https://h:0080/", "https://h:80/"},
    {"https://h:65536/", nullptr},
    {"https://h:8a/", nullptr},
    {"https://h/a/./b/../c/%2e%2E/d", "https://h/a/d"},
    {"https://h?", "https://h/?"},
    {"https://h/?a'b", "https://h/?a%27b"},
    {"foo://h/?a'b", "foo://h/?a'b"},
    {"https://h/#a b`", "https://h/#a%20b%60"},
    {"mailto:someone", "mailto:someone"},
    {"file:///C|/x/../..", "file:///C:/"},
    {"file://localhost/x", "file:///x"},
    {"not a url", nullptr},
    {"", nullptr},
    {"http://", nullptr},
};

TEST(UrlParser, SerializesEachCaseAsTheStandardDoes)
{
    for (const Case& c : kCases) {
        const auto url = parse(c.input);
        if (!c.href) {
            EXPECT_FALSE(url.has_value()) << c.input << " gave " << url->href();
        } else {
            ASSERT_TRUE(url.has_value()) << c.input;
            EXPECT_EQ(url->href(), c.href) << c.input;
        }
    }
}

TEST(UrlParser, ExposesComponentsSeparately)
{
    const auto url = parse("HTTPS://u:p@[::1]:8443/a/b?#");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme, "https");
    EXPECT_EQ(url->username, "u");
    EXPECT_EQ(url->password, "p");
    EXPECT_EQ(url->host, "[::1]");
    EXPECT_EQ(url->port, 8443);
    EXPECT_EQ(url->pathText(), "/a/b");
    EXPECT_EQ(url->query, "");
    EXPECT_EQ(url->fragment, "");

    const auto opaque = parse("mailto:someone");
    ASSERT_TRUE(opaque);
    EXPECT_FALSE(opaque->host.has_value());
    EXPECT_TRUE(opaque->opaquePath);

    const auto empty = parse("foo:///p");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->host, ""); // the empty host, not a missing one
}

} // namespace
