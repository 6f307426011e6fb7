#pragma once

#include <QString>
#include <QStringList>

// The candidate closest to a mistyped word, for a "did you mean" hint: at most two letters added,
// dropped, changed or swapped, or the word is the start of exactly one candidate. Empty when none
// is that close.
QString ClosestMatch(const QString &word, const QStringList &candidates);

// " (did you mean 'x'?)" for the closest candidate, or nothing.
QString DidYouMean(const QString &word, const QStringList &candidates);
