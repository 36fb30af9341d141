#include "browser/ThumbnailPage.h"

#include "browser/Listings.h"
#include "browser/PageContract.h"
#include "platform/ProgramFolder.h"

using namespace Qt::StringLiterals;

namespace {
const auto crlf = "\r\n"_L1;
// the table's width and its cells to a row, in the page text and in its layout
constexpr int tableWidth = 560;
constexpr int columns = 5;
// The height a row off the screen counts for while the thumbnails come in
// (once they are in, the view lays the whole page out): near that of a row
// of landscape photographs with names of a line or two. (Letting the engine
// remember each row's own height made it report a loop of its size
// observers as a script error on every page.)
constexpr int rowHeightGuess = 160;
} // namespace

QString ThumbnailPage::begin()
{
    m_count = 0;
    m_column = 0;
    return u"<html><meta http-equiv='Content-Type' content='text/html; charset=gb2312'>"
           "<style type='text/css'>"_s
           + crlf
           // U+3000 between the two rules, as the page has always had it
           + u"body,td,th {font-size: 12px;}\u3000.xxx {border-bottom-width: 1px;"
             "border-bottom-style: dashed;border-bottom-color: #CCCCCC;}"_s
           + crlf
           + u"body {margin-left: 1px;margin-top: 1px;margin-right: 1px;margin-bottom: 1px;}"
             "</style><body>"_s
           + crlf + "<form name='"_L1 + PageContract::formName
           + "' method='post' style='display:inline' action=''>"
             "<table width="_L1
           + QString::number(tableWidth)
           + " border=0 cellspacing=0 align=center cellpadding=10 "
             "style='TABLE-LAYOUT: fixed; WORD-BREAK: break-all'>"_L1
           + crlf;
}

QString ThumbnailPage::offer(const QString &key, const QString &name)
{
    // folderOfKey gives the single separator that file paths carry
    QString path = folderOfKey(key) + name;
    const QString lower = path.toLower();
    if (!lower.contains(".gif"_L1) && !lower.contains(".jpg"_L1))
        return {};
    ++m_count;
    // A shortcut is a file whose own name ends so; a folder or a part of the
    // name that merely holds ".lnk" leaves the picture its own path.
    if (name.endsWith(".lnk"_L1, Qt::CaseInsensitive))
        path = placeholderPath();

    QString text;
    if (++m_column == 1)
        text += "<tr>"_L1 + crlf;
    // the picture's own handler flips its box, found by the box's name
    const QString box = PageContract::tickName(m_count);
    const QString p = htmlText(path);
    text += "<td class='xxx' align=center valign=top   >"_L1 + crlf + pictureTagStart() + u'\'' + p
            + "' width=100 hspace=2 vspace=2 border=0 style='cursor:hand' "
              "onload='javascript:if(this.height>150)this.height=150' onClick='if("_L1
            + box + ".checked==false){"_L1 + box + ".checked=true}else{"_L1 + box
            + ".checked=false}'><br><div align='left'><input name='"_L1 + box
            + "' type='checkbox'  value='true'><input name='"_L1 + PageContract::pathName(m_count)
            + "' type='hidden'  value='"_L1 + p + "'>"_L1 + htmlText(name) + "</div></td>"_L1
            + crlf;
    if (m_column == columns) {
        text += "</tr>"_L1 + crlf;
        m_column = 0;
    }
    return text;
}

QString ThumbnailPage::end() const
{
    const QString n = m_count > 0 ? QString::number(m_count) : QString();
    return "</table><input name='"_L1 + PageContract::countName + "' type='hidden'  value='"_L1 + n
           + "'>"_L1 + crlf + "</form></body></html>"_L1;
}

QString ThumbnailPage::layoutStyle()
{
    // The fixed table takes its columns from its first row and gives each an
    // equal share of its width, padding and all: five to a row, or as many as
    // the first row has when that is the only row. It lets a picture wider
    // than its cell overflow it, makes a row as high as its highest cell and
    // every cell of the row as high as the row. A row of flex items does all
    // of this too, and the cells keep their own alignment and padding. Unlike
    // a table row, such a row can be left out of layout and painting while it
    // is off the screen. Only the text of a row may be drawn up to half a
    // pixel from where the table would draw it, as such a row is painted from
    // a whole pixel.
    return u"form>table>tbody{display:block}"
           "form>table>tbody>tr{display:flex;content-visibility:auto;"
           "contain-intrinsic-size:%1px %2px}"
           "form>table>tbody>tr>td{flex:none;box-sizing:border-box;width:%3px;min-width:0}"
           "form>table>tbody>tr:first-child>td{flex:1 1 0;width:auto}"_s.arg(tableWidth)
               .arg(rowHeightGuess)
               .arg(tableWidth / columns);
}

QString ThumbnailPage::rowSelector()
{
    return u"form>table>tbody>tr"_s;
}

QString ThumbnailPage::pictureTagStart()
{
    return u"<img src="_s;
}

QString ThumbnailPage::placeholderPath()
{
    return Platform::programFile(u"file.jpg"_s);
}

QString ThumbnailPage::htmlText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&':
            out += "&amp;"_L1;
            break;
        case '<':
            out += "&lt;"_L1;
            break;
        case '>':
            out += "&gt;"_L1;
            break;
        case '\'':
            out += "&#39;"_L1;
            break;
        case '"':
            out += "&quot;"_L1;
            break;
        // the parser turns a bare CR into LF, and url<n> must read back exactly
        case '\r':
            out += "&#13;"_L1;
            break;
        default:
            out += c;
        }
    }
    return out;
}
