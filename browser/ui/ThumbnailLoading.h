#pragma once
// How the thumbnail page loads in the view: the page script installed in
// each thumbnail page (HtmlView::openDocument), which reads the pictures'
// heights without a layout and lets the pictures come in turn, in bursts, the
// first screen first, and lays the page out whole once every one is in.

#include <QString>

namespace ThumbnailLoading {

// the page script for HtmlView::openDocument, beside ThumbnailPage::layoutStyle()
QString pageScript();

// How many pictures of a written page of that many are on their way to the
// view before any has come in: the rest wait, so that the window's scripts
// never queue behind the answers for a whole folder.
int picturesAtOnce(int pictures);

} // namespace ThumbnailLoading
