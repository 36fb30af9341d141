#pragma once
// The names by which the thumbnail page's elements are found: the page writer
// gives them, and the upload's read of the ticks and the invert look them up.
// Kept in one place so that the page and its readers cannot drift apart.

#include <QLatin1StringView>
#include <QString>

namespace PageContract {

// the form that holds the table of pictures
inline constexpr QLatin1StringView formName("form1");
// the hidden count N after the table: the number of the last picture, empty
// when there is none
inline constexpr QLatin1StringView countName("all_i");
// the check box of picture n is named tickPrefix + n
inline constexpr QLatin1StringView tickPrefix("pic");
// the hidden field holding the path of picture n is named pathPrefix + n
inline constexpr QLatin1StringView pathPrefix("url");

inline QString tickName(int n)
{
    return tickPrefix + QString::number(n);
}

inline QString pathName(int n)
{
    return pathPrefix + QString::number(n);
}

} // namespace PageContract
