/*
 * Makes the two page handlers, which work on Unicode text and turn it into GBK bytes only on the
 * way out. A POST to the first writes the form fields to a text file in the shop's folder, and the
 * second reads that file back on each listing, so the file is what links them. The pictures in the
 * listing come from the shared context instead. The handlers hold no changing state of their own.
 */
#include "ProductPages.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QUrlQuery>

using namespace Qt::StringLiterals;

namespace {

// GBK contains all of gb2312, so text within that set matches the charset the pages declare.
QByteArray gbk(const QString &text)
{
    QStringEncoder encoder("GBK");
    return encoder.encode(text);
}

QString fromGbk(QByteArrayView bytes)
{
    QStringDecoder decoder("GBK");
    return decoder.decode(bytes);
}

HttpResponse page(const QString &html)
{
    return HttpResponse::text(gbk(html));
}

QString head(const QString &title)
{
    return u"<html><head><meta http-equiv='Content-Type' content='text/html; charset=gb2312'>"
           u"<title>"_s
           + title
           + u"</title><style>body{font:14px sans-serif;margin:16px}"
             u"table{border-collapse:collapse}td,th{border:1px solid #ccc;padding:4px 8px}"
             u"</style></head>"_s;
}

// A form posted by the view comes in the page's own encoding, gb2312.
QList<QPair<QString, QString>> formFields(QByteArrayView body)
{
    // The body is cut at '&' and '=' before anything is decoded, so an escaped %26 or %3D stays
    // inside its value. An empty body gives one pair of empty strings.
    QList<QPair<QString, QString>> fields;
    for (QByteArrayView pair : body.toByteArray().split('&')) {
        const qsizetype eq = pair.indexOf('=');
        const auto decode = [](QByteArrayView piece) {
            QByteArray bytes = piece.toByteArray();
            // Plus signs go first: a%2Bb+c becomes "a+b c", while the other order would turn the
            // escaped plus into a space as well.
            bytes.replace('+', ' ');
            // Escapes stand for bytes, not characters, and a Chinese character takes two bytes in
            // GBK, so the bytes are put together before they are decoded.
            return fromGbk(QByteArray::fromPercentEncoding(bytes));
        };
        if (eq < 0)
            fields.append({decode(pair), QString()});
        else
            fields.append({decode(pair.first(eq)), decode(pair.sliced(eq + 1))});
    }
    return fields;
}

// Both pages take the path from here, so the one reads what the other wrote.
QString productInfoFile(const ShopContext &shop)
{
    return QDir(shop.options().dir).filePath(u"product-info.txt"_s);
}

QString successPage(ProductAnswer answer)
{
    const QString text =
        answer == ProductAnswer::Ascii ? u"OK!将进入下一步!"_s : u"OK！将进入下一步！"_s;
    // The frame's text comes from an address of its own, so the answer page's
    // own markup does not hold it.
    if (answer == ProductAnswer::InFrame)
        return head(u"提交"_s)
               + u"<body><p>正在处理……</p>"
                 u"<iframe name='result' src='Goods_All_A.asp?frame=success'>"
                 u"</iframe></body></html>"_s;
    return head(u"提交"_s) + u"<body><h3>"_s + text + u"</h3></body></html>"_s;
}

QString formPage(const QString &sitePath)
{
    // The site path is joined as it is and must end in a slash: "/shop/" gives
    // "/shop/Goods_All_A.asp?frame=message".
    const QString frame = sitePath + u"Goods_All_A.asp?frame=message"_s;
    return head(u"商品信息"_s)
           + u"<body><h3>填写本批商品的共同信息</h3>"
             u"<form name='myform' method='post' action='Goods_All_A.asp'>"
             u"<p>商品名称：<input name='productname' value='演示商品'></p>"
             u"<p>价格：<input name='price' value='99.00'></p>"
             u"<p>商品描述：</p>"
             u"<iframe name='message' src='"_s
           + frame
           + u"' width='600' height='180'></iframe>"
             u"<input type='hidden' id='productcontent' name='productcontent' value=''>"
             u"</form></body></html>"_s;
}

// What is typed here belongs to the frame's own document and is not posted with the form;
// productcontent goes out empty unless the client fills it.
QString descriptionFrame()
{
    return head(u"描述"_s)
           + u"<body contenteditable='true'><p>这里写商品描述。</p>"
             u"<p><b>材质</b>：纯棉</p></body></html>"_s;
}

} // namespace

DemoShop::Page productInfoPage(ProductAnswer answer)
{
    return [answer](const HttpRequest &request, ShopContext &shop) {
        if (request.method == "POST") {
            // One line a field, name and value with a tab between them; a line feed inside a value
            // becomes a space so that it does not start a new line.
            QString saved;
            for (const auto &[name, value] : formFields(request.body()))
                saved += name + u'\t' + QString(value).replace(u'\n', u' ') + u'\n';
            // QSaveFile writes to a temporary file and puts it in place on commit, so the last
            // saved information stays whole until the new one is complete.
            QSaveFile file(productInfoFile(shop));
            if (file.open(QIODevice::WriteOnly)) {
                file.write(saved.toUtf8());
                file.commit();
            }
            return page(successPage(answer));
        }
        // A missing parameter comes back as an empty string, which matches neither frame name and
        // so leads to the form.
        const QString frame =
            QUrlQuery(QString::fromLatin1(request.query)).queryItemValue(u"frame"_s);
        if (frame == u"message"_s)
            return page(descriptionFrame());
        // Body whatever style was asked for: this is the inner document of the InFrame answer, and
        // answering InFrame again would nest frame in frame.
        if (frame == u"success"_s)
            return page(successPage(ProductAnswer::Body));
        return page(formPage(shop.options().sitePath));
    };
}

DemoShop::Page productDataPage()
{
    return [](const HttpRequest &request, ShopContext &shop) {
        const QString wanted =
            QUrlQuery(QString::fromLatin1(request.query)).queryItemValue(u"picture"_s);
        if (!wanted.isEmpty()) {
            // Only a picture the shop itself saved, by the name it gave it.
            for (const ReceivedPicture &picture : shop.received()) {
                // The asked name is only compared, never made into a path; the path below is built
                // from the stored name.
                if (picture.savedName != wanted)
                    continue;
                QFile file(QDir(shop.options().dir).filePath(picture.savedName));
                if (!file.open(QIODevice::ReadOnly))
                    break;
                HttpResponse response = HttpResponse::text(file.readAll());
                // Replaces the default HTML type, since these bytes are a picture and not a page.
                response.contentType = "application/octet-stream";
                return response;
            }
            return HttpResponse::notFound();
        }

        QString html = head(u"商品数据"_s) + u"<body><h3>本批商品的图片</h3>"_s;
        QFile info(productInfoFile(shop));
        // Before the first form is submitted there is no file, and the listing simply leaves this
        // block out.
        if (info.open(QIODevice::ReadOnly))
            html += u"<pre id='productinfo'>"_s + QString::fromUtf8(info.readAll()).toHtmlEscaped()
                    + u"</pre>"_s;
        html += u"<table id='pictures'><tr><th>图片</th><th>文件名</th><th>分类</th></tr>"_s;
        for (const ReceivedPicture &picture : shop.received()) {
            // File name and category come from the request, so they are escaped before they go
            // into the markup.
            html += u"<tr><td><img width=100 src='Goods_All_B.asp?picture="_s
                    + picture.savedName.toHtmlEscaped() + u"'></td><td class='name'>"_s
                    + picture.originalName.toHtmlEscaped() + u"</td><td>"_s
                    + picture.category.toHtmlEscaped() + u"</td></tr>"_s;
        }
        html += u"</table><p>共"_s + QString::number(shop.received().size())
                + u"张图片</p></body></html>"_s;
        return page(html);
    };
}
