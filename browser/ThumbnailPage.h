#pragma once
// The text of the thumbnail page: a form "form1" with a table of picture cells,
// five to a row, each with a check box pic<n> and a hidden url<n> holding the
// picture's path, and after the table the hidden count all_i (the names are
// those of PageContract.h). The writer only makes the texts; the caller writes
// them into the view in the order given.

#include <QString>

class ThumbnailPage
{
public:
    // The four head texts, each ending in CR LF. Resets the counters.
    QString begin();
    // The texts for file name of the folder with that key: empty when the file
    // is not a picture, which then takes no number.
    QString offer(const QString &key, const QString &name);
    // The all_i text and the closing text; nothing follows the closing text.
    QString end() const;

    // A style sheet for the view (HtmlView::openDocument) that lays the page
    // out as its table would be, row by row, so that rows off the screen can
    // be left out of the engine's work: with a table, every picture that came
    // in made the engine go over the whole page again, and a folder of
    // thousands made every frame, and every script of the window waiting for
    // it, dearer by the picture.
    static QString layoutStyle();
    // the rows of the page's table, as a selector of that style sheet
    static QString rowSelector();
    // how the text starts the tag of every picture, its source first: no
    // name or path in the text holds it (see htmlText)
    static QString pictureTagStart();

    // number of the last picture offered, 0 before the first
    int count() const { return m_count; }

    // the path of the picture that stands in for a shortcut
    static QString placeholderPath();
    // text with & < > ' " (and CR, which the parser would turn into LF) as
    // character references, safe in text and in quoted attribute values alike
    static QString htmlText(const QString &text);

private:
    int m_count = 0;
    int m_column = 0;
};
