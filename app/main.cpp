// Starts the configurator: the application title, the main window, the event loop.
#include "FormMain.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // The taskbar text and the caption of the default error box. (The display name is left unset:
    // Qt would append it to every window caption.)
    QApplication::setApplicationName(QStringLiteral("Tolmar Config v1.0"));
    QApplication::setDesktopFileName(QStringLiteral("tolmar-config"));

    TFormMain formMain; // FormCreate runs as the window is created
    formMain.move(521, 249);
    formMain.show();
    // Returns once the window is closed and any operation that was still waiting has unwound.
    return app.exec();
}
