#pragma once
// Scripts that the program runs in its pages are kept as .js files of their
// own, compiled in as resources, each declaring one function. A script is run
// as its file followed by a call of that function with one argument written as
// JSON, so nothing of the program's own text is spliced into code.

#include <QJsonObject>
#include <QLatin1StringView>
#include <QString>

// the text for HtmlView::evaluate: resource is a Qt resource path such as
// ":/scripts/read-selection.js"; its text is read once and kept
QString pageScriptCall(const QString &resource, QLatin1StringView function,
                       const QJsonObject &argument);

// The same call wrapped in a function run at once, as a statement whose value
// is the call's: for a script run where its declarations must not become the
// page's globals (the page's own world).
QString pageScriptExpression(const QString &resource, QLatin1StringView function,
                             const QJsonObject &argument);

// the text of a script file, such as the declarations a script builds on
QString pageScriptText(const QString &resource);
