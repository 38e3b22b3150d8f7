#pragma once

#include "KivExport.h"
#include "KivVar.h"

namespace KIVNS {

// A text font: family name (narrow or wide text), point size and the
// bold, italic, underline and strike-out flags. A default font is
// "Arial", 12 points, no flags.
class KIV_EXPORT KivFont {
public:
    KivFont();
    KivFont(const KivFont& other);
    KivFont& operator=(const KivFont& other);
    ~KivFont();

    const KivVar& Name() const;
    void SetName(const KivVar& name);
    int Size() const;
    void SetSize(int pointSize);
    bool Bold() const;
    void SetBold(bool on);
    bool Italic() const;
    void SetItalic(bool on);
    bool Underline() const;
    void SetUnderline(bool on);
    bool StrikeOut() const;
    void SetStrikeOut(bool on);

private:
    KivVar m_name;
    int m_size = 12;
    bool m_bold = false;
    bool m_italic = false;
    bool m_underline = false;
    bool m_strikeOut = false;
};

} // namespace KIVNS

using KIVNS::KivFont;
