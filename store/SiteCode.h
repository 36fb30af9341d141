#pragma once
// The site code: the shop's host name as the user is given it, a string of
// decimal digits, two to a character. The program only ever decodes codes.

#include <QString>

// The decoding constants. They must agree with the codes handed to the users
// (tools/sitecode makes them from the same values).
inline constexpr qint16 SiteCodeOffset = 17;
inline constexpr qint16 SiteCodeFirst = 10;
inline constexpr char16_t SiteCodeTable[] = u"kestrowabcdfghijlmnpquvxyz.-_";
inline constexpr int SiteCodeTableSize = 29;

// A code that is not made of decimal digits only (null and empty included)
// decodes to empty text. Each pass takes two digits; an odd last digit is never
// read. A group outside the table comes out as its value in decimal text.
QString DecodeSiteCode(const QString &code);

// True when the code decodes to a host name: it is numeric and its decoding is
// one or more dot-separated labels, none of them empty. A host name typed in
// place of the code, or a code of one digit, is not one.
bool IsHostSiteCode(const QString &code);

// A stored code counts as set from 8 characters on; it is not decoded for this.
bool IsSiteCodeSet(const QString &code);
