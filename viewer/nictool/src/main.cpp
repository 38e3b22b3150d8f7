/*
 * Starts the tool: reads the options, installs the Chinese texts if asked and shows the window. A
 * bad argument is reported but does not stop it.
 */
#include "NetworkCardTool.h"

#include <QApplication>
#include <QTranslator>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const NetworkCardTool::Options options = NetworkCardTool::parseArguments(QCoreApplication::arguments());
    if (!options.error.isEmpty())
        std::fprintf(stderr, "ZurSetNICCfg: argument not understood: %s\n", qUtf8Printable(options.error));
    // The tools' Chinese catalogue lies beside the program, as Morvane's does.
    QTranslator chinese;
    // Installed before the window is built, so its first texts are already translated; if loading
    // fails, they stay English.
    if (options.language == 1 &&
        chinese.load(QCoreApplication::applicationDirPath() + QStringLiteral("/MorvaneTools_zh.qm")))
        QCoreApplication::installTranslator(&chinese);
    NetworkCardTool tool(NetworkCardTool::hostInterfaces(), options.cardId);
    tool.show();
    return app.exec();
}
