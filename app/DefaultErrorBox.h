#pragma once

#include <QString>
#include <exception>
#include <functional>

// The box for an error that no operation caught: the error's text, with "." appended when its last
// character's code is above that of ".", the application title as caption, the error icon and OK.
QString DefaultErrorText(const QString &text);
void ShowDefaultErrorBox(const std::exception &error);

// Runs a handler at the edge of Qt's event delivery, where no exception may pass: an error it
// raises ends in the default error box.
void RunGuarded(const std::function<void()> &handler);
