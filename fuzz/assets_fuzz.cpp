// The page's asset lookup: any request path is answered, only ever with a
// table entry, and an exact entry path gets that entry.
#include "check.h"
#include "lib/assets.h"

#include <brotli/encode.h>

#include <cstdint>
#include <vector>

using namespace reveri;

namespace {

struct Table {
    std::vector<std::string> contents;
    std::vector<std::vector<unsigned char>> blobs;
    std::vector<AssetEntry> entries;

    Table()
    {
        const std::pair<std::string_view, std::string> files[] = {
            {"/index.html", "<!doctype html>document"}, {"/about.html", "about"},
            {"/assets/index-abc.js", "script"},         {"/assets/index-abc.css", "style"},
            {"/assets/didi-basics.png", "png bytes"},   {"/a b.html", "spaced"},
        };
        blobs.reserve(std::size(files));
        for (const auto& [path, content] : files) {
            std::vector<unsigned char> blob(BrotliEncoderMaxCompressedSize(content.size()) + 16);
            std::size_t size = blob.size();
            BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                                  reinterpret_cast<const uint8_t*>(content.data()), &size, blob.data());
            blob.resize(size);
            blobs.push_back(std::move(blob));
            contents.push_back(content);
            entries.push_back({path, blobs.back().data(), blobs.back().size()});
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const Table table;
    const std::string_view request(reinterpret_cast<const char*>(data), size);
    const auto served = serveAsset(table.entries, request);
    FUZZ_CHECK(served.has_value(), "every request is answered");

    std::size_t index = table.entries.size();
    for (std::size_t i = 0; i < table.entries.size(); ++i)
        if (table.entries[i].path == served->path) index = i;
    FUZZ_CHECK(index < table.entries.size(), "only table entries are answered");
    FUZZ_CHECK(served->bytes == table.contents[index], "the entry's own bytes");
    FUZZ_CHECK(served->contentType == contentTypeFor(served->path), "the entry's own type");

    std::string path(request.substr(0, request.find_first_of("?#")));
    if (!path.starts_with('/')) path.insert(path.begin(), '/');
    for (const AssetEntry& entry : table.entries)
        if (entry.path == path) FUZZ_CHECK(served->path == path, "an exact entry path gets that entry");
    return 0;
}
