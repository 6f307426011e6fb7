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
    }
    return false;
}

// Some of these keys carry a control character in text() (Tab, Enter, Escape, Delete), yet they
// edit or navigate rather than type.
bool TypesNoCharacter(const QKeyEvent &event)
{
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
    if (filter != KeyFilter::NoSpace
        && (event.matches(QKeySequence::Copy) || event.matches(QKeySequence::Cut)
            || event.matches(QKeySequence::Paste)))
        return false;
    return TypesNoCharacter(event) || TextAccepted(filter, event.text());
}
