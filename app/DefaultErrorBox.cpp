/*
 * Turns an exception's message into the default error box and runs handlers so that any
 * std::exception they throw ends in that box instead of leaving the call.
 */
#include "DefaultErrorBox.h"

#include "Errors.h"
#include "MessageBoxes.h"

#include <QApplication>

QString DefaultErrorText(const QString &text)
{
    // Only the last character's code is compared with '.': "Timeout" becomes "Timeout." and
    // "Failed?" gains one too, while "Done!" and "Done." stay as they are.
    if (!text.isEmpty() && text.back().unicode() > u'.')
        return text + QLatin1Char('.');
    return text;
}

void ShowDefaultErrorBox(const std::exception &error)
{
    ShowMessageBox(QApplication::activeWindow(),
                   Message{QCoreApplication::applicationName(), DefaultErrorText(ErrorMessage(error)),
                           MessageIcon::Error, MessageButtons::Ok});
}

void RunGuarded(const std::function<void()> &handler)
{
    try {
        handler();
    } catch (const std::exception &error) {
        ShowDefaultErrorBox(error);
    }
}
