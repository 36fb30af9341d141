// The site-code decoder on any text, against a reference written from the
// code's rule, and the maker's encoder round trip on any host.

#include "FuzzInput.h"

#include "store/SiteCode.h"
#include "tools/sitecode/SiteCodeEncoder.h"

namespace {

// two digits a character: group - 17 in 10..38 is the table's letter, any other
// value is written as its decimal number; anything but digits decodes to nothing
QString referenceDecode(const QString &code)
{
    if (code.isEmpty())
        return {};
    for (QChar c : code) {
        if (c.unicode() < '0' || c.unicode() > '9')
            return {};
    }
    static const char16_t table[] = u"kestrowabcdfghijlmnpquvxyz.-_";
    QString out;
    for (qsizetype i = 0; i + 1 < code.size(); i += 2) {
        const int v = (code[i].unicode() - '0') * 10 + (code[i + 1].unicode() - '0') - 17;
        if (v >= 10 && v <= 38)
            out += QChar(table[v - 10]);
        else
            out += QString::number(v);
    }
    return out;
}

bool encodable(const QString &lower)
{
    for (QChar c : lower) {
        const char16_t u = c.unicode();
        const bool ok =
            (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' || u == '.' || u == '_';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    const uint8_t mode = in.byte();
    if (mode & 1) {
        // mostly digits, so that the decoder's groups are exercised
        const QByteArray raw = in.rest();
        QString code;
        for (char c : raw)
            code +=
                (mode & 2) ? QChar(char16_t(uint8_t(c))) : QChar(char16_t('0' + uint8_t(c) % 10));
        const QString decoded = DecodeSiteCode(code);
        FUZZ_CHECK(decoded == referenceDecode(code), "code %s: %s, expected %s",
                   fuzzShow(code).constData(), fuzzShow(decoded).constData(),
                   fuzzShow(referenceDecode(code)).constData());
    } else {
        // a host from the code's own alphabet, with now and then any character
        static const char alphabet[] =
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._";
        QString host;
        while (!in.empty()) {
            const uint8_t b = in.byte();
            if (b < 250)
                host += QChar(char16_t(alphabet[b % (sizeof alphabet - 1)]));
            else
                host += QChar(char16_t(in.word()));
        }
        const std::optional<QString> code = encodeSiteCode(host);
        // ASCII capitals only: a full case mapping lowers the Kelvin sign to
        // "k", which the encoder rightly refuses
        QString lower = host;
        for (QChar &c : lower)
            if (c >= u'A' && c <= u'Z')
                c = QChar(c.unicode() - u'A' + u'a');
        FUZZ_CHECK(code.has_value() == encodable(lower), "host %s: encoder %s",
                   fuzzShow(host).constData(), code ? "accepted" : "refused");
        if (code) {
            FUZZ_CHECK(code->size() == 2 * lower.size(), "host %s: code %s",
                       fuzzShow(host).constData(), fuzzShow(*code).constData());
            FUZZ_CHECK(DecodeSiteCode(*code) == lower, "host %s: code %s decodes to %s",
                       fuzzShow(host).constData(), fuzzShow(*code).constData(),
                       fuzzShow(DecodeSiteCode(*code)).constData());
            FUZZ_CHECK(isSiteCodeSet(*code) == (lower.size() >= 4), "host %s",
                       fuzzShow(host).constData());
        }
    }
    return 0;
}
