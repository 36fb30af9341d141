#pragma once
// What the upload button reads from the thumbnail page at the moment of its
// click: the count all_i and, for 1..count, the tick of pic<i> and the value of
// url<i>. Taken from the view in one go, so the upload logic needs no view.

#include <QList>
#include <QString>
#include <optional>

struct SelectionSnapshot
{
    // N read from all_i; 0 when all_i is missing, empty, not a number or not above 0
    int count = 0;
    // entry i-1 is pic<i>: nullopt when its box is missing or cannot be read
    QList<std::optional<bool>> ticked;
    // entry i-1 is url<i>: nullopt when the element is missing
    QList<std::optional<QString>> urls;
};
