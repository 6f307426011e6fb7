/*
 * Converts text to and from code page 1251 through Qt's string encoders.
 */
#include "Cp1251.h"

#include "Errors.h"

#include <QStringDecoder>
#include <QStringEncoder>

QByteArray ToCp1251(const QString &text)
{
    QStringEncoder encoder("windows-1251");
    const QByteArray bytes = encoder.encode(text);
    if (!encoder.hasError())
        return bytes;
    // When the whole text fails, each character is encoded alone with a fresh encoder so that the
    // first failing one can be named. If none fails alone, the whole text is named.
    for (QChar c : text) {
        QStringEncoder single("windows-1251");
        (void)single.encode(QString(c));
        if (single.hasError())
            throw ToolError(QStringLiteral("Символ «%1» не может быть передан в прибор").arg(c));
    }
    throw ToolError(QStringLiteral("Текст «%1» не может быть передан в прибор").arg(text));
}

QString FromCp1251(const QByteArray &bytes)
{
    QStringDecoder decoder("windows-1251");
    return decoder.decode(bytes);
}
