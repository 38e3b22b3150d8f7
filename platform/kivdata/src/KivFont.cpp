/*
 * Holds a font's description as plain values, starting with the name Arial; the setters store what
 * they are given, with no range or type check.
 */
#include "KivFont.h"

namespace KIVNS {

KivFont::KivFont() : m_name("Arial") {}
KivFont::KivFont(const KivFont& other) = default;
KivFont& KivFont::operator=(const KivFont& other) = default;
KivFont::~KivFont() = default;

// Refers to the font's own name, so a later SetName shows through it; a name set as a number gives
// "" from S().
const KivVar& KivFont::Name() const
{
    return m_name;
}

void KivFont::SetName(const KivVar& name)
{
    m_name = name;
}

int KivFont::Size() const
{
    return m_size;
}

void KivFont::SetSize(int pointSize)
{
    m_size = pointSize;
}

bool KivFont::Bold() const
{
    return m_bold;
}

void KivFont::SetBold(bool on)
{
    m_bold = on;
}

bool KivFont::Italic() const
{
    return m_italic;
}

void KivFont::SetItalic(bool on)
{
    m_italic = on;
}

bool KivFont::Underline() const
{
    return m_underline;
}

void KivFont::SetUnderline(bool on)
{
    m_underline = on;
}

bool KivFont::StrikeOut() const
{
    return m_strikeOut;
}

void KivFont::SetStrikeOut(bool on)
{
    m_strikeOut = on;
}

} // namespace KIVNS
