/*
 * Builds the login payload and splits the settings image into the addressed write frames the modem
 * accepts.
 */
#include "CommandLines.h"

#include "CommandHeader.h"
#include "Cp1251.h"
#include "Keywords.h"
#include "Fields.h"

namespace {
constexpr int kFrameData = 100;
} // namespace

QByteArray LoginLine(const QString &user, const QString &password)
{
    const QByteArray userBytes = ToCp1251(user);
    const QByteArray passwordBytes = ToCp1251(password);
    // The lengths count encoded bytes, not characters: a 26-byte password contributes "1A".
    return Keyword::kLoginLetter + QByteArray::number(userBytes.size(), 16).toUpper() +
           QByteArray::number(passwordBytes.size(), 16).toUpper() + userBytes + passwordBytes;
}

QList<QByteArray> SettingsWriteFrames(const QByteArray &image)
{
    QList<QByteArray> frames;
    // An empty image gives no frames. A 250-byte image gives frames of 100, 100 and 50 bytes, at
    // kImageAddress, +100 and +200.
    for (qsizetype offset = 0; offset < image.size(); offset += kFrameData) {
        const QByteArray data = image.mid(offset, kFrameData);
        frames << CommandHeader(Keyword::kWriteLetter, quint8(data.size()), quint16(kImageAddress + offset)) + data;
    }
    return frames;
}
