/*
 * Answers one picture upload. Modes that only play a reply return before the request is looked at;
 * otherwise the multipart body is searched for the category and the file, the bytes are saved
 * under a name from the shop, and the picture is handed to the shop as received. That last step
 * follows the commit, so a picture that could not be written is not recorded.
 */
#include "UploadPage.h"

#include "MultipartForm.h"

#include <QDir>
#include <QSaveFile>
#include <QStringDecoder>

namespace {

QString fromGbk(QByteArrayView bytes)
{
    QStringDecoder decoder("GBK");
    return decoder.decode(bytes);
}

HttpResponse answer(const QByteArray &text,
                    HttpResponse::Delivery delivery = HttpResponse::Delivery::Normal)
{
    HttpResponse response = HttpResponse::text(text);
    response.delivery = delivery;
    return response;
}

} // namespace

HttpResponse uploadPage(const HttpRequest &request, ShopContext &shop)
{
    using Delivery = HttpResponse::Delivery;
    switch (shop.options().mode) {
    case ShopMode::Silent:
        return answer({}, Delivery::Silent);
    case ShopMode::Close:
        return answer({}, Delivery::Close);
    case ShopMode::Garbage:
        return answer("\x89\x01garbage\x00\xff no answer of a web server", Delivery::Garbage);
    case ShopMode::Lowercase:
        return answer("ok!");
    case ShopMode::NoPath:
        return answer("No path!");
    // Split also goes on to the real handling; it differs only in how the final answer is
    // delivered.
    default:
        break;
    }

    if (request.method != "POST")
        return answer("No file!");

    const QList<FormPart> parts = parseMultipart(request.body());
    QByteArray category;
    // Points into `parts`, which must stay unchanged while it is used. When a field is repeated,
    // the last one wins.
    const FormPart *file = nullptr;
    for (const FormPart &part : parts) {
        if (part.name == "web_sort")
            category = part.content.toByteArray();
        else if (part.name == "file1")
            file = &part;
    }
    if (!file || !file->fileName || file->fileName->isEmpty() || file->content.isEmpty())
        return answer("No file!");

    ReceivedPicture picture;
    picture.originalName = fromGbk(*file->fileName);
    picture.category = fromGbk(category);
    picture.savedName = shop.newPictureName(picture.originalName);
    picture.size = file->content.size();

    // QSaveFile writes to a temporary file and renames it on commit, so a failed or short write
    // leaves no partial picture under the final name.
    QSaveFile saved(QDir(shop.options().dir).filePath(picture.savedName));
    if (!saved.open(QIODevice::WriteOnly)
        || saved.write(file->content.data(), file->content.size()) != file->content.size()
        || !saved.commit()) {
        return HttpResponse::text("<html><body>Server Error</body></html>", 500,
                                  "Internal Server Error");
    }
    shop.addReceived(picture);
    return answer("OK!",
                  shop.options().mode == ShopMode::Split ? Delivery::Split : Delivery::Normal);
}
