#pragma once

#include <QString>

class QWidget;

namespace quib::test {

// Saves what the widget draws as build/artefakte/<name>.png, for a reviewer
// to look at; false when the file cannot be written.
bool speichereBild(QWidget &widget, const QString &name);

// Dates, numbers and byte counts as a German desktop shows them.
void deutsch();

// Light or dark. The test bus has no desktop portal, so the scheme follows
// the palette's window colour; true when the design kit now reads it so.
bool setzeSchema(bool dunkel);

} // namespace quib::test
