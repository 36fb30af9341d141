// The upload request's body for a file whose path holds any characters. Read
// the way the shop reads it, it has exactly its three parts, web_sort, file1
// and Submit, with the picture's bytes intact, and file1's filename= value,
// with CR, LF and quotation marks taken back from %0D, %0A and %22, is the
// path as GBK writes it.

#include "FuzzInput.h"

#include "MultipartForm.h"
#include "platform/Gbk.h"
#include "upload/UploadRequest.h"

using namespace Qt::StringLiterals;

namespace {

QByteArray fromEscapes(const QByteArray &value)
{
    QByteArray out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QByteArray three = value.mid(i, 3).toUpper();
        if (three == "%0D" || three == "%0A" || three == "%22") {
            out += three == "%0D" ? '\r' : three == "%0A" ? '\n' : '"';
            i += 2;
        } else {
            out += value[i];
        }
    }
    return out;
}

// a percent sign that already stands before 0D, 0A or 22 cannot be told from
// an escape, so such paths are checked for their escapes only
bool ambiguous(const QByteArray &gbk)
{
    const QByteArray upper = gbk.toUpper();
    return upper.contains("%0D") || upper.contains("%0A") || upper.contains("%22");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    const uint8_t mode = in.byte();
    QString path;
    if (mode & 1) {
        // mostly the characters that matter to the header: CR, LF, quote, percent, CJK
        static const char16_t alphabet[] = u"\r\n\"%;=:\\/ ab.jpg图片\t-0D2A";
        const QByteArray raw = in.bytes(64);
        for (char c : raw)
            path += QChar(alphabet[uint8_t(c) % (std::size(alphabet) - 1)]);
    } else {
        path = in.text(64);
    }
    const QByteArray picture = in.rest();

    const QByteArray body =
        UploadRequest::openingText(QString(), path) + picture + UploadRequest::closingText();
    const QList<FormPart> parts = parseMultipart(body);
    FUZZ_CHECK(parts.size() == 3, "path %s: %lld parts", fuzzShow(path).constData(),
               (long long)parts.size());
    FUZZ_CHECK(parts[0].name == "web_sort" && !parts[0].fileName && parts[0].content.isEmpty(),
               "path %s: web_sort", fuzzShow(path).constData());
    FUZZ_CHECK(parts[1].name == "file1" && parts[1].fileName, "path %s: part 2 is %s",
               fuzzShow(path).constData(), parts[1].name.constData());
    FUZZ_CHECK(parts[1].content == picture, "path %s: the picture's bytes changed",
               fuzzShow(path).constData());
    FUZZ_CHECK(parts[2].name == "Submit" && parts[2].content == Platform::toGbk(u"提交"_s),
               "path %s: Submit", fuzzShow(path).constData());

    const QByteArray value = *parts[1].fileName;
    FUZZ_CHECK(!value.contains('\r') && !value.contains('\n') && !value.contains('"'),
               "path %s: filename=\"%s\"", fuzzShow(path).constData(), fuzzShow(value).constData());
    const QByteArray gbk = Platform::toGbk(path);
    if (!ambiguous(gbk)) {
        FUZZ_CHECK(fromEscapes(value) == gbk, "path %s: filename=\"%s\"",
                   fuzzShow(path).constData(), fuzzShow(value).constData());
    }
    return 0;
}
