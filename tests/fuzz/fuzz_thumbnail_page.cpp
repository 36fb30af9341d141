// The thumbnail page written for random folder keys and file names. Whatever a
// name holds, the page has exactly as many <, >, ", ' and CR as the page of the
// same pictures with plain names (no name adds markup or ends an attribute),
// and each url<n>, img src and caption reads back as the picture's path and name.

#include "FuzzInput.h"

#include "browser/ThumbnailPage.h"
#include "platform/ProgramFolder.h"

#include <QDir>

#include <array>

using namespace Qt::StringLiterals;

namespace {

// The ampersand is left out of the counts because escaping a name adds ampersands; unescape checks
// those instead. The fixed order of the five counts lets two pages be compared with one ==.
std::array<qsizetype, 5> markupCount(const QString &page)
{
    return {page.count(u'<'), page.count(u'>'), page.count(u'"'), page.count(u'\''),
            page.count(u'\r')};
}

// character references as a browser reads them in text and attribute values
QString unescape(const QString &text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'&') {
            out += text[i];
            continue;
        }
        // For "&amp;" at i = 0, semi is 4 and the reference is the three characters between. A
        // missing semicolon gives -1, which fails the check below.
        const qsizetype semi = text.indexOf(u';', i);
        FUZZ_CHECK(semi > i, "a bare & in %s", fuzzShow(text).constData());
        const QString ref = text.mid(i + 1, semi - i - 1);
        if (ref == u"amp"_s)
            out += u'&';
        else if (ref == u"lt"_s)
            out += u'<';
        else if (ref == u"gt"_s)
            out += u'>';
        else if (ref == u"quot"_s)
            out += u'"';
        else if (ref.startsWith(u'#')) {
            bool ok = false;
            // Only decimal references parse: "#39" gives an apostrophe, while "#x27" fails. The
            // upper bound keeps the value within one UTF-16 unit, so the cast to char16_t loses
            // nothing.
            const uint code = ref.mid(1).toUInt(&ok);
            FUZZ_CHECK(ok && code > 0 && code < 0x10000, "reference &%s;",
                       fuzzShow(ref).constData());
            out += QChar(char16_t(code));
        } else {
            FUZZ_CHECK(false, "unknown reference &%s;", fuzzShow(ref).constData());
        }
        // Continuing after the semicolon decodes each reference once: "&amp;lt;" becomes the text
        // "&lt;", not "<".
        i = semi;
    }
    return out;
}

// the text between `before` (found from `from`) and the next `until`
QString between(const QString &page, const QString &before, const QString &until,
                qsizetype from = 0)
{
    // An empty `before` matches at `from` itself, so the value then starts right there; the
    // caption check relies on this.
    const qsizetype start = page.indexOf(before, from);
    FUZZ_CHECK(start >= 0, "no %s in the page", fuzzShow(before).constData());
    const qsizetype valueStart = start + before.size();
    const qsizetype end = page.indexOf(until, valueStart);
    FUZZ_CHECK(end >= 0, "no end after %s", fuzzShow(before).constData());
    return page.mid(valueStart, end - valueStart);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The static initialiser sets the folder once per process, before the first page is begun. Its
    // apostrophe and angle brackets mean that a path built from it needs escaping too.
    static const bool once = [] {
        Platform::setProgramFolderForTesting(QDir::tempPath() + u"/kestro prog's <folder>"_s);
        return true;
    }();
    (void)once;

    FuzzInput in(data, size);
    const QString key = in.text(20);
    ThumbnailPage page, plain;
    QString text = page.begin();
    QString plainText = plain.begin();

    // What the finished page must read back for one accepted picture. For a shortcut, path is the
    // placeholder's while name stays the shortcut's own.
    struct Offered
    {
        int number;
        QString path;
        QString name;
    };
    QList<Offered> offered;
    const int names = int(in.below(8));
    for (int i = 0; i < names; ++i) {
        QString name = in.text(24);
        // The endings cover mixed case and both orders of .lnk and .jpg: "a.jpg.LNK" is a picture
        // and a shortcut, "a.lnk.jpg" only a picture. The empty ending leaves the choice to the
        // random text.
        static const char16_t *endings[] = {u"",         u".jpg", u".GIF",
                                            u".jpg.LNK", u".Jpg", u".lnk.jpg"};
        name += QString::fromUtf16(endings[in.byte() % 6]);
        const QString piece = page.offer(key, name);
        const QString path = (key.endsWith(u'/') ? key : key + u'/') + name;
        const QString lower = path.toLower();
        // The whole path is searched, not just the name's end, so a key such as "a.jpg" makes
        // every name under it a picture.
        const bool picture = lower.contains(u".jpg"_s) || lower.contains(u".gif"_s);
        FUZZ_CHECK(piece.isEmpty() != picture, "name %s: offered %d", fuzzShow(name).constData(),
                   !piece.isEmpty());
        if (!picture)
            continue;
        // a shortcut is a file whose own name ends in .lnk
        const bool shortcut = name.endsWith(u".lnk"_s, Qt::CaseInsensitive);
        // count() is read after offer(), so it is the number of the picture just added.
        offered.append({page.count(), shortcut ? ThumbnailPage::placeholderPath() : path, name});
        text += piece;
        // The plain page gets a picture only when the fuzzed one did, which keeps the number of
        // cells equal and the markup counts comparable.
        plainText += plain.offer(u"/k"_s, u"x.jpg"_s);
    }
    text += page.end();
    plainText += plain.end();

    FUZZ_CHECK(markupCount(text) == markupCount(plainText), "key %s: markup count differs in %s",
               fuzzShow(key).constData(), fuzzShow(text).constData());
    for (const Offered &o : offered) {
        const QByteArray n = QByteArray::number(o.number);
        // The quote after the number keeps url1 from matching url10.
        const QString urlOpen =
            u"<input name='url"_s + QString::fromLatin1(n) + u"' type='hidden'  value='"_s;
        const qsizetype urlAt = text.indexOf(urlOpen);
        FUZZ_CHECK(urlAt >= 0, "no url%s", n.constData());
        const qsizetype valueEnd = text.indexOf(u'\'', urlAt + urlOpen.size());
        const QString url =
            unescape(text.mid(urlAt + urlOpen.size(), valueEnd - urlAt - urlOpen.size()));
        FUZZ_CHECK(url == o.path, "url%s reads %s, path %s", n.constData(),
                   fuzzShow(url).constData(), fuzzShow(o.path).constData());
        // A raw apostrophe inside the value would have ended it early, and the next two characters
        // would then not be the tag's end.
        FUZZ_CHECK(text.mid(valueEnd, 2) == u"'>"_s, "url%s does not end where its value does",
                   n.constData());
        const QString caption = unescape(between(text, u""_s, u"</div>"_s, valueEnd + 2));
        FUZZ_CHECK(caption == o.name, "caption %s reads %s", n.constData(),
                   fuzzShow(caption).constData());

        // The image stands before the hidden field in its cell, so the search runs backwards from
        // the field to the nearest one.
        const qsizetype img = text.lastIndexOf(u"<img src='"_s, urlAt);
        FUZZ_CHECK(img >= 0, "no img for %s", n.constData());
        const QString src = unescape(between(text, u"<img src='"_s, u"'"_s, img));
        FUZZ_CHECK(src == o.path, "img %s reads %s", n.constData(), fuzzShow(src).constData());
        FUZZ_CHECK(text.indexOf(u"onClick='if(pic"_s + QString::fromLatin1(n) + u".checked"_s, img)
                       < urlAt,
                   "img %s is not the cell's own", n.constData());
    }
    // With no pictures the field is expected to be empty, not "0".
    const QString all = between(text, u"<input name='all_i' type='hidden'  value='"_s, u"'"_s);
    FUZZ_CHECK(all == (offered.isEmpty() ? QString() : QString::number(offered.size())), "all_i %s",
               fuzzShow(all).constData());
    return 0;
}
