/*
 * Cuts a form body into its parts by searching for the separator that its first line gives.
 * parseMultipart walks from separator to separator and asks dispositionValue for the two names in
 * each part's head. A part that is cut short ends the walk, and the parts before it are still
 * returned.
 */
#include "MultipartForm.h"

#include <cctype>

std::optional<QByteArray> dispositionValue(QByteArrayView line, QByteArrayView key)
{
    const QByteArray wanted = key.toByteArray() + "=\"";
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = line.indexOf(wanted, from);
        if (at < 0)
            return std::nullopt;
        // "name=" also stands inside "filename=": take only a whole word
        const bool wholeWord = at == 0 || !std::isalnum(static_cast<unsigned char>(line[at - 1]));
        if (wholeWord) {
            const qsizetype start = at + wanted.size();
            const qsizetype end = line.indexOf('"', start);
            if (end < 0)
                return std::nullopt;
            return line.sliced(start, end - start).toByteArray();
        }
        // Searching for name in filename="a"; name="b" first hits at 4, after an 'e'; the search
        // goes on from 5 and returns b.
        from = at + 1;
    }
}

QList<FormPart> parseMultipart(QByteArrayView body)
{
    QList<FormPart> parts;
    const qsizetype firstLineEnd = body.indexOf("\r\n");
    // An empty first line is refused too: with an empty separator, any CR LF would end a part.
    if (firstLineEnd <= 0)
        return parts;
    const QByteArray separator = body.first(firstLineEnd).toByteArray();
    const QByteArray nextSeparator = "\r\n" + separator;

    qsizetype at = firstLineEnd + 2;
    while (at < body.size()) {
        const qsizetype headEnd = body.indexOf("\r\n\r\n", at);
        if (headEnd < 0)
            break;
        const qsizetype contentStart = headEnd + 4;
        // The search starts right at the content, so a part with nothing in it is found with
        // length 0.
        const qsizetype contentEnd = body.indexOf(nextSeparator, contentStart);
        if (contentEnd < 0)
            break;

        FormPart part;
        const QByteArrayView head = body.sliced(at, headEnd - at);
        for (QByteArrayView line : QByteArray(head.toByteArray()).split('\n')) {
            const QByteArray text = line.toByteArray().trimmed();
            if (!text.toLower().startsWith("content-disposition:"))
                continue;
            part.name = dispositionValue(text, "name").value_or(QByteArray());
            part.fileName = dispositionValue(text, "filename");
        }
        // No copy is made: the bytes behind body must outlive the returned parts.
        part.content = body.sliced(contentStart, contentEnd - contentStart);
        parts.append(part);

        at = contentEnd + nextSeparator.size();
        if (body.sliced(at).startsWith("--"))
            break; // the closing delimiter
        if (!body.sliced(at).startsWith("\r\n"))
            break;
        at += 2;
    }
    return parts;
}
