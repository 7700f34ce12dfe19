#pragma once

#include <QString>
#include <QVariant>

// How a number becomes text wherever it may name something: an id sent in a
// query, a source id, an invoice number in a note, a value of a partner's
// row. Partners match such texts exactly, so a whole number keeps all its
// digits ("1000000", never "1e+06"); any other number is written in its
// shortest form that reads back to the same value ("2.5").
namespace NumberText {

QString of(double number);

// A value as Qt writes it, but a floating-point number as of() writes it
// (a database's decimal column and a JSON number arrive as doubles). A null
// value is the empty text.
QString of(const QVariant &value);

} // namespace NumberText
