#include "DeviceLogicForwarder.h"
#include "MorvaneMain.h"
#include "SkinStyleSheet.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Before any window exists, so every window is styled by the skin.
    SkinStyleSheet::apply();
    DeviceLogicForwarder deviceLogic;
    MorvaneMain window(deviceLogic);
    window.show();
    return app.exec();
}
