#pragma once

#include <QString>

// The optional skin beside the program, "skin/style.qss".
class SkinStyleSheet {
public:
    // The file's bytes as Latin-1 text up to the first zero byte; false when
    // the file cannot be opened.
    static bool read(const QString& path, QString* text);
    // Applies the skin of the program's folder to the application, if any.
    static void apply();
};
