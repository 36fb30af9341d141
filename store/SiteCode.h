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

// True when host is a name a resolver could look up: dot-separated labels of
// 1 to 63 letters, digits, "-" and "_", none beginning or ending with "-", 253
// characters at most, and no dot at the end (the shop's path is joined to it).
bool isHostName(const QString &host);

// True when the code is numeric and decodes to a host name as isHostName
// tells. A host name typed in place of the code, a code of one digit, or one
// whose decoding begins with a negative group ("-17...") is not one.
bool isHostSiteCode(const QString &code);

// A stored code counts as set from 8 characters on; it is not decoded for this.
bool isSiteCodeSet(const QString &code);
