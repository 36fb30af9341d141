// The published-version comparison against an exact decimal reference: P × 10
// against the whole number C made of the major version's digits followed by the
// minor's, with no floating point anywhere.

#include "FuzzInput.h"

#include "selfupdate/Version.h"

#include <compare>
#include <optional>

namespace {

struct Decimal
{
    bool negative = false;
    QString whole;    // digits, no leading zeros, "" for zero
    QString fraction; // digits, no trailing zeros
};

std::optional<Decimal> parseDecimal(QString text)
{
    // blanks around the number are allowed, as the version file's line may have them
    text = text.trimmed();
    Decimal d;
    qsizetype i = 0;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        d.negative = text[i++] == u'-';
    QString whole, fraction;
    bool point = false;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == '.' && !point) {
            point = true;
        } else if (c >= '0' && c <= '9') {
            (point ? fraction : whole) += QChar(c);
        } else {
            return std::nullopt;
        }
    }
    if (whole.isEmpty() && fraction.isEmpty())
        return std::nullopt;
    while (!whole.isEmpty() && whole.front() == u'0')
        whole.remove(0, 1);
    while (!fraction.isEmpty() && fraction.back() == u'0')
        fraction.chop(1);
    d.whole = whole;
    d.fraction = fraction;
    return d;
}

// |a| against |b| for digit strings as above
std::strong_ordering magnitude(const Decimal &a, const Decimal &b)
{
    if (a.whole.size() != b.whole.size())
        return a.whole.size() <=> b.whole.size();
    if (const int c = a.whole.compare(b.whole); c != 0)
        return c <=> 0;
    const qsizetype n = std::max(a.fraction.size(), b.fraction.size());
    const QString fa = a.fraction.leftJustified(n, u'0'), fb = b.fraction.leftJustified(n, u'0');
    return fa.compare(fb) <=> 0;
}

std::strong_ordering reference(const Decimal &published, int major, int minor)
{
    // P × 10: the point moves one digit to the right
    Decimal tenfold;
    tenfold.whole =
        published.whole
        + (published.fraction.isEmpty() ? QStringLiteral("0") : published.fraction.left(1));
    tenfold.fraction = published.fraction.mid(1);
    while (!tenfold.whole.isEmpty() && tenfold.whole.front() == u'0')
        tenfold.whole.remove(0, 1);
    const bool zero = tenfold.whole.isEmpty() && tenfold.fraction.isEmpty();
    tenfold.negative = published.negative && !zero;

    Decimal own;
    own.whole = QString::number(major) + QString::number(minor);
    while (!own.whole.isEmpty() && own.whole.front() == u'0')
        own.whole.remove(0, 1);
    if (tenfold.negative)
        return std::strong_ordering::less;
    return magnitude(tenfold, own);
}

const char *show(std::strong_ordering o)
{
    return o == std::strong_ordering::less    ? "less"
           : o == std::strong_ordering::equal ? "equal"
                                              : "greater";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    const int major = int(in.below(1000));
    const int minor = int(in.below(1000));
    const uint8_t mode = in.byte();
    QString published;
    const QByteArray raw = in.rest();
    if (mode & 1) {
        // mostly what a version file holds: digits, one point, a sign, blanks
        static const char alphabet[] = "0123456789012345678901234567890123456789..+- \t";
        for (char c : raw)
            published += QChar(char16_t(alphabet[uint8_t(c) % (sizeof alphabet - 1)]));
    } else {
        published = QString::fromUtf8(raw);
    }

    const auto got = comparePublishedVersion(published, major, minor);
    const auto parsed = parseDecimal(published);
    FUZZ_CHECK(got.has_value() == parsed.has_value(), "%s against %d.%d: %s, reference %s",
               fuzzShow(published).constData(), major, minor, got ? "a number" : "not a number",
               parsed ? "a number" : "not a number");
    if (!got)
        return 0;
    const auto want = reference(*parsed, major, minor);
    FUZZ_CHECK(*got == want, "%s against %d.%d: %s, reference %s", fuzzShow(published).constData(),
               major, minor, show(*got), show(want));
    FUZZ_CHECK(isNewerVersion(published, major, minor) == (want == std::strong_ordering::greater),
               "newer");
    FUZZ_CHECK(isNotOlderVersion(published, major, minor) == (want != std::strong_ordering::less),
               "not older");
    return 0;
}
