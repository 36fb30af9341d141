#pragma once
// The program's version and how a published version compares with it.
//
// The published version is the first line of the version file, a decimal
// number such as "1.1". It is newer when P × 10 > C, where C is the whole
// number written with the digits of the major version followed by those of the
// minor (1.0 gives 10), so "1.05" counts as 10.5 and is newer than 1.0.

#include "ProjectVersion.h"

#include <QByteArray>
#include <QString>

#include <compare>
#include <optional>

inline constexpr int ProgramMajorVersion = KestroVersionMajor;
inline constexpr int ProgramMinorVersion = KestroVersionMinor;

// the text before the first line end of a version file: CR, LF or CR LF
QString versionFileFirstLine(const QByteArray &content);

// P × 10 against C, computed exactly; empty when `published` is not a decimal
// number with a point as its separator
std::optional<std::strong_ordering> comparePublishedVersion(QStringView published, int major,
                                                            int minor);

bool isNewerVersion(QStringView published, int major = ProgramMajorVersion,
                    int minor = ProgramMinorVersion);
// a signed installer is accepted for the program's own version and any later one
bool isNotOlderVersion(QStringView published, int major = ProgramMajorVersion,
                       int minor = ProgramMinorVersion);

// "ZEP批量上传商品系统 v1.0"
QString versionLabelText(int major = ProgramMajorVersion, int minor = ProgramMinorVersion);
// the upgrade notice; lines separated by a single CR
QString upgradeNoticeText(const QString &published, int major = ProgramMajorVersion,
                          int minor = ProgramMinorVersion);
