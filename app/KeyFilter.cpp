#include "KeyFilter.h"

#include <QKeyEvent>
#include <QKeySequence>

namespace {

bool CharAccepted(KeyFilter filter, QChar c)
{
    const bool digit = c >= u'0' && c <= u'9';
    switch (filter) {
    case KeyFilter::Address:
        return digit || c == u'.' || c == u'\b';
    case KeyFilter::Number:
        return digit || c == u'\b';
    case KeyFilter::NoSpace:
        return c != u' ';
    case KeyFilter::None:
        return true;
    }
    return false;
}

bool CtrlLetter(const QKeyEvent &event)
{
    return event.modifiers() == Qt::ControlModifier && event.key() >= Qt::Key_A && event.key() <= Qt::Key_Z;
}

// Ctrl with a letter types that letter's control character (ctrl+C is character 3, ctrl+V 22,
// ctrl+X 24) even where the platform reports no text.
QString TypedText(const QKeyEvent &event)
{
    return CtrlLetter(event) ? QString(QChar(event.key() - Qt::Key_A + 1)) : event.text();
}

// Some of these keys carry a control character in text() (Tab, Enter, Escape, Delete), yet they
// edit or navigate rather than type. Ctrl+Insert, shift+Insert and shift+Delete type nothing.
bool TypesNoCharacter(const QKeyEvent &event)
{
    if (CtrlLetter(event))
        return false;
    switch (event.key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_Delete:
        return true;
    default:
        return event.text().isEmpty();
    }
}

} // namespace

bool TextAccepted(KeyFilter filter, const QString &text)
{
    for (QChar c : text)
        if (!CharAccepted(filter, c))
            return false;
    return true;
}

bool KeyAccepted(KeyFilter filter, const QKeyEvent &event)
{
    if (TypesNoCharacter(event))
        return true;
    return TextAccepted(filter, TypedText(event));
}