#pragma once
// A multipart body read the way the shop's ASP upload pages read it: the first
// line of the body is taken as the part separator, whatever it holds, and each
// part runs from the line after a separator to the CR LF before the next one.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <optional>

struct FormPart
{
    QByteArray name;
    std::optional<QByteArray> fileName; // present when the part has filename=
    QByteArrayView content;             // a view into the body
};

// The parts of `body`; empty when the body has no separator line.
QList<FormPart> parseMultipart(QByteArrayView body);

// The value of attribute `key` ("name", "filename") in a Content-Disposition
// line, with or without a semicolon in front of it.
std::optional<QByteArray> dispositionValue(QByteArrayView line, QByteArrayView key);
