#pragma once
// Files served for a GET of a path that is no page: the file of that path inside
// the static folder, never one outside it.

#include "HttpRequest.h"
#include "HttpResponse.h"

#include <QString>

// The file of the request's path under `root`, or an empty text when the path
// leaves the folder, names no regular file or is malformed.
QString staticFileFor(const QString &root, const QByteArray &requestPath);

HttpResponse staticFile(const QString &root, const HttpRequest &request);

QByteArray contentTypeOf(const QString &fileName);
