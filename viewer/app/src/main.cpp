#include "CCrashHandler.h"
#include "CloseSignalHandler.h"
#include "DeviceLogicForwarder.h"
#include "KivFastLoggerPrivate.h"
#include "MorvaneMain.h"
#include "SkinStyleSheet.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    CCrashHandler crashHandler;
    crashHandler.installProcessHandlers();
    crashHandler.installThreadHandlers();
    // Before any window exists, so every window is styled by the skin.
    SkinStyleSheet::apply();
    DeviceLogicForwarder deviceLogic;
    MorvaneMain window(deviceLogic);
    // Logout, a closed terminal or Ctrl-C end the program as the window's
    // close does.
    CloseSignalHandler closeSignals(window);
    // A running attribute import stops rather than holding the close up.
    QObject::connect(&closeSignals, &CloseSignalHandler::closeAsked, &window, &MorvaneMain::stopForClose);
    QObject::connect(&closeSignals, &CloseSignalHandler::closed, &app, &QCoreApplication::quit);
    // The close button takes the signals' way: the same steps, and the
    // program ends as soon as the window has closed.
    window.setCloseRequest([&closeSignals] { closeSignals.requestClose("the window's close button"); });
    window.show();
    // Once the window stands and the close signals are taken: the log says
    // the program is up, and a crash of the last run is told, in the
    // window's language.
    QTimer::singleShot(0, [] {
        KIVNS::KivFastLoggerPrivate::LogText(KIVNS::KivFastLoggerPrivate::TextInfo, "Morvane", "Morvane started");
        CCrashHandler::announcePendingReport();
    });
    return app.exec();
}
