#include "util/unicode.h"

#include "util/text.h"

#include <memory>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/uidna.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

namespace reveri::unicode {

bool isWhiteSpace(char32_t cp) { return u_isUWhiteSpace(static_cast<UChar32>(cp)); }

std::string toUpper(std::string_view utf8)
{
    icu::UnicodeString s =
        icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    s.toUpper(icu::Locale::getRoot());
    std::string out;
    s.toUTF8String(out);
    return out;
}

std::string lowerCharacter(char32_t cp)
{
    std::string out;
    UChar src[U16_MAX_LENGTH];
    int32_t srcLen = 0;
    U16_APPEND_UNSAFE(src, srcLen, static_cast<UChar32>(cp));
    // Full mappings are at most three characters long; leave ample room.
    UChar dest[16];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = u_strToLower(dest, 16, src, srcLen, "", &status);
    if (U_FAILURE(status)) {
        text::appendUtf8(out, cp);
        return out;
    }
    for (int32_t i = 0; i < n;) {
        UChar32 lc;
        U16_NEXT(dest, i, n, lc);
        text::appendUtf8(out, static_cast<char32_t>(lc));
    }
    return out;
}

namespace {

struct IdnaDeleter {
    void operator()(UIDNA* p) const { uidna_close(p); }
};

const UIDNA* uts46()
{
    static const std::unique_ptr<UIDNA, IdnaDeleter> idna = [] {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* p = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                       UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                   &status);
        return std::unique_ptr<UIDNA, IdnaDeleter>(U_SUCCESS(status) ? p : nullptr);
    }();
    return idna.get();
}

} // namespace

std::optional<std::string> domainToAscii(const std::string& domain)
{
    const UIDNA* idna = uts46();
    if (!idna) return std::nullopt;
    std::string out(domain.size() * 4 + 64, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        const int32_t n = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                                 out.data(), static_cast<int32_t>(out.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.assign(static_cast<size_t>(n) + 1, '\0');
            continue;
        }
        if (U_FAILURE(status)) return std::nullopt;
        constexpr uint32_t kIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                      UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                      UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
        if (info.errors & ~kIgnored) return std::nullopt;
        out.resize(static_cast<size_t>(n));
        if (out.empty()) return std::nullopt;
        return out;
    }
    return std::nullopt;
}

} // namespace reveri::unicode
