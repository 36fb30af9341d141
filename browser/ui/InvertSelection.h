#pragma once
// Command1 "反选": inverts every tick of the thumbnail page and reports the
// number of ticked pictures. Tolerant: with no page, no count, or a count that
// is empty or not above 0 nothing changes and the label is left alone; a
// number without a box is skipped.

#include <QString>
#include <functional>

class HtmlView;

// setLabel is called only when the label changes, with "共选择N个文件".
void invertSelection(HtmlView &view, std::function<void(const QString &)> setLabel);
