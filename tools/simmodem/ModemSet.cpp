/*
 * Builds one memory and one command handler per simulated modem, maps a connection's local address
 * to a modem index, and routes commits and memory saves by that index. options_ is a reference, so
 * the options must outlive the set.
 */
#include "ModemSet.h"

#include "ModemOptions.h"

#include <QtEndian>
#include <cstdio>

ModemSet::ModemSet(const ModemOptions &options) : options_(options)
{
    for (int i = 0; i < options.count; ++i) {
        // The memories sit behind unique_ptr, so each ModemCommands keeps a stable reference while
        // the vector grows.
        memories_.push_back(std::make_unique<ModemMemory>(options, i));
        commands_.push_back(
            std::make_unique<ModemCommands>(options.user, options.password, *memories_.back(), options.keepLogin));
    }
}

int ModemSet::IndexOf(const QHostAddress &local) const
{
    const quint32 first = qFromBigEndian<quint32>(options_.ip.constData());
    // Unsigned wraparound also sends addresses below the first one past count, so they fall to
    // modem 0.
    const quint32 offset = local.toIPv4Address() - first;
    return offset < static_cast<quint32>(options_.count) ? static_cast<int>(offset) : 0;
}

void ModemSet::OnCommit(const std::function<void(int index)> &handler)
{
    for (size_t i = 0; i < commands_.size(); ++i)
        commands_[i]->onCommit = [handler, i] { handler(static_cast<int>(i)); };
}

void ModemSet::SaveMemory(int index) const
{
    if (options_.memoryPath.isEmpty())
        return;
    const QString path = index == 0 ? options_.memoryPath : options_.memoryPath + QLatin1Char('.') + QString::number(index);
    if (!memories_[static_cast<size_t>(index)]->SaveTo(path))
        std::fprintf(stderr, "tolmar-simmodem: cannot write %s\n", qPrintable(path));
}

QByteArray ModemSet::LogTag(int index)
{
    return index == 0 ? QByteArray() : '@' + QByteArray::number(index) + ' ';
}
