#pragma once
// What "上传" reads from the thumbnail page at the moment of its click: the
// count and, for every number up to it, the picture's tick and path, taken in
// one script so the page cannot change in between. With no page (none yet, or
// a new one still opening) the snapshot is empty.

#include "browser/SelectionSnapshot.h"

#include <functional>

class HtmlView;

// done is called once, on the window thread, unless the view goes first.
void readSelection(HtmlView &view, std::function<void(SelectionSnapshot)> done);
