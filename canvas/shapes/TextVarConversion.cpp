/*
 * Carries text and fonts between KivVar/KivFont and Qt, with both font functions passing the
 * family name through the text functions above them.
 */
#include "TextVarConversion.h"

#include <string>

QString qStringOfVar(const KivVar& text)
{
    if (text.ValType() == KIV_VAR_WSTRING)
        return QString::fromWCharArray(text.WS());
    return QString::fromUtf8(text.S());
}

KivVar narrowVarOf(const QString& text)
{
    return KivVar(text.toUtf8().constData());
}

KivVar wideVarOf(const QString& text)
{
    const std::wstring wide = text.toStdWString();
    return KivVar(wide.c_str());
}

QFont qFontOf(const KivFont& font, QFont base)
{
    base.setFamily(qStringOfVar(font.Name()));
    base.setBold(font.Bold());
    base.setItalic(font.Italic());
    base.setUnderline(font.Underline());
    // A record size of 0 or less keeps the point size of base, as QFont accepts only positive
    // ones.
    if (font.Size() > 0)
        base.setPointSize(font.Size());
    return base;
}

KivFont kivFontOf(const QFont& font)
{
    KivFont out;
    out.SetName(wideVarOf(font.family()));
    // pointSize() is -1 for a font sized in pixels.
    out.SetSize(font.pointSize());
    out.SetStrikeOut(font.strikeOut());
    out.SetUnderline(font.underline());
    out.SetBold(font.bold());
    out.SetItalic(font.italic());
    return out;
}
