// Serving the page from the compressed table: content types, fallbacks, and
// nothing outside the table.
#include "lib/assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <vector>

namespace reveri {
namespace {

std::vector<unsigned char> compress(const std::string& text)
{
    std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                      reinterpret_cast<const uint8_t*>(text.data()), &size, out.data()));
    out.resize(size);
    return out;
}

struct TableFixture : ::testing::Test {
    std::vector<std::vector<unsigned char>> blobs;
    std::vector<AssetEntry> table;

    void add(std::string_view path, const std::string& content)
    {
        blobs.push_back(compress(content));
        table.push_back({path, blobs.back().data(), blobs.back().size()});
    }
    void SetUp() override
    {
        blobs.reserve(8);
        add("/index.html", "<!doctype html>document");
        add("/about.html", "about page");
        add("/assets/index-abc.js", "script");
        add("/assets/index-abc.css", "style");
        add("/assets/didi-basics.png", std::string("\x89PNG\r\n\x1a\n", 8));
    }
};

TEST_F(TableFixture, AnswersEachPathWithItsEntryAndType)
{
    struct Case {
        const char* request;
        const char* servedPath;
        const char* type;
    } cases[] = {
        {"/index.html", "/index.html", "text/html"},
        {"/", "/index.html", "text/html"},
        {"/assets/index-abc.js", "/assets/index-abc.js", "text/javascript"},
        {"/assets/index-abc.css?v=2", "/assets/index-abc.css", "text/css"},
        {"/assets/didi-basics.png#x", "/assets/didi-basics.png", "image/png"},
        {"/about", "/about.html", "text/html"},                       // P + ".html"
        {"/missing.png", "/index.html", "text/html"},                 // unknown: the document
        {"/../../etc/passwd", "/index.html", "text/html"},            // only table entries exist
        {"/assets/../index.html", "/index.html", "text/html"},
        {"/ASSETS/INDEX-ABC.JS", "/index.html", "text/html"},         // exact paths only
    };
    for (const Case& c : cases) {
        auto served = serveAsset(table, c.request);
        ASSERT_TRUE(served) << c.request;
        EXPECT_EQ(served->path, c.servedPath) << c.request;
        EXPECT_EQ(served->contentType, c.type) << c.request;
    }
    EXPECT_EQ(serveAsset(table, "/about")->bytes, "about page");
    EXPECT_EQ(serveAsset(table, "/assets/didi-basics.png")->bytes.size(), 8u);
}

TEST_F(TableFixture, CorruptEntryIsNotServed)
{
    static const unsigned char garbage[] = {0xff, 0xff, 0xff, 0x00, 0x12};
    std::vector<AssetEntry> broken = {{"/index.html", garbage, sizeof garbage}};
    EXPECT_FALSE(serveAsset(broken, "/index.html"));
}

TEST(EmbeddedAssets, HoldTheDocumentItsScriptAndStylesheet)
{
    auto document = serveAsset(embeddedAssets(), "/index.html");
    ASSERT_TRUE(document);
    int scripts = 0, sheets = 0;
    for (const AssetEntry& entry : embeddedAssets()) {
        const std::string path(entry.path);
        if (path.ends_with(".js")) {
            ++scripts;
            EXPECT_NE(document->bytes.find("src=\"" + path + "\""), std::string::npos) << path;
        }
        if (path.ends_with(".css")) {
            ++sheets;
            EXPECT_NE(document->bytes.find("href=\"" + path + "\""), std::string::npos) << path;
        }
        EXPECT_TRUE(brotliDecompress(entry.data, entry.size)) << path;
    }
    EXPECT_EQ(scripts, 1);
    EXPECT_EQ(sheets, 1);
}

} // namespace
} // namespace reveri
