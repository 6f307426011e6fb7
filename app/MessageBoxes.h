#pragma once

#include "ModemView.h"

#include <functional>

class QWidget;

// Shows a modal message box with exactly the given caption, text, icon and buttons; Escape answers
// Cancel when there is a Cancel button, No when there is a No button. Window events and hand-overs keep running while it is open.
MessageResult ShowMessageBox(QWidget *parent, const Message &message);

// The text as the box displays it: "\r\n", "\n\r" and a lone "\r" each become one line break.
QString MessageBoxDisplayText(const QString &text);

// While set, boxes are not shown: this answers them instead (tests run the real window with it and
// record what would have been shown).
std::function<MessageResult(const Message &)> &MessageBoxAnswerHook();
