#pragma once

#include "KivFont.h"
#include "KivVar.h"

#include <QFont>
#include <QString>

// Text and fonts between the records and Qt. Narrow texts are UTF-8; a
// wide text is read from its wide form.
QString qStringOfVar(const KivVar& text);
// A narrow (UTF-8) value.
KivVar narrowVarOf(const QString& text);
// A wide value.
KivVar wideVarOf(const QString& text);

// `base` with the record font's family, point size, bold, italic and
// underline.
QFont qFontOf(const KivFont& font, QFont base);
// The family (as a wide text), point size, strike-out, underline, bold and
// italic of the font.
KivFont kivFontOf(const QFont& font);
