#pragma once
// Whether the inner HTML of the main document's body contains a text, asked
// again and again (step 1 asks every 300 ms after a submit). The answer is
// exactly that of reading the body's inner HTML and searching it, but the
// body is read and searched only once per document and again after each
// change to it, so that a large answer page costs a single search.

#include <QString>

namespace BodySearch {

// A script for HtmlView::evaluate: true or false, or null while the document
// has no body.
QString script(const QString &text);

} // namespace BodySearch
