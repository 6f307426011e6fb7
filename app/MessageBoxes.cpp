/*
 * Shows the program's message boxes through QMessageBox, unless a process-wide hook is set, in
 * which case the hook answers them. The text has its line breaks normalised and is shown as plain
 * text. The message's icon and button set map onto Qt's, and the pressed button maps back to a
 * MessageResult.
 */
#include "MessageBoxes.h"

#include <QMessageBox>
#include <QRegularExpression>

std::function<MessageResult(const Message &)> &MessageBoxAnswerHook()
{
    // Created on first use and kept for the life of the program; callers set or clear it through
    // the returned reference.
    static std::function<MessageResult(const Message &)> hook;
    return hook;
}

QString MessageBoxDisplayText(const QString &text)
{
    // The pairs come before the lone "\r" in the alternation, so "a\r\nb" becomes "a\nb" rather
    // than "a\n\nb".
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n\r|\r"));
    return QString(text).replace(lineBreak, QStringLiteral("\n"));
}

MessageResult ShowMessageBox(QWidget *parent, const Message &message)
{
    // With the hook set, no box is built and its answer is returned as it is, whatever the
    // buttons.
    if (auto &hook = MessageBoxAnswerHook())
        return hook(message);

    // Any other icon value shows no icon.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    if (message.icon == MessageIcon::Information)
        icon = QMessageBox::Information;
    else if (message.icon == MessageIcon::Error)
        icon = QMessageBox::Critical;
    else if (message.icon == MessageIcon::Question)
        icon = QMessageBox::Question;

    if (message.buttons == MessageButtons::YesNo) {
        // Return answers Yes, the first button, Escape No.
        QMessageBox box(icon, message.caption, MessageBoxDisplayText(message.text), QMessageBox::Yes | QMessageBox::No,
                        parent);
        // Plain text keeps Qt from guessing rich text, so markup-like characters in a message
        // appear literally.
        box.setTextFormat(Qt::PlainText);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes ? MessageResult::Yes : MessageResult::No;
    }
    QMessageBox box(icon, message.caption, MessageBoxDisplayText(message.text), QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    if (message.buttons == MessageButtons::OkCancel) {
        box.addButton(QMessageBox::Cancel);
        box.setEscapeButton(QMessageBox::Cancel);
    }
    box.setDefaultButton(QMessageBox::Ok);
    // Every answer other than Ok, Cancel included, maps to Cancel.
    return box.exec() == QMessageBox::Ok ? MessageResult::Ok : MessageResult::Cancel;
}
