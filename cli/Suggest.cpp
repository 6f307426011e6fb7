/*
 * Finds the candidate closest to a mistyped word by an edit distance that also counts a neighbour
 * swap as one edit, keeping only matches within two edits. When none is that close, it falls back
 * to a candidate that the word uniquely begins.
 */
#include "Suggest.h"

#include <QRegularExpression>
#include <algorithm>
#include <vector>

namespace {

// Edits between two words, a swap of neighbouring letters counting as one.
int Distance(const QString &a, const QString &b)
{
    const qsizetype n = a.size(), m = b.size();
    // d[i][j] holds the edits between the first i letters of a and the first j letters of b.
    std::vector<std::vector<int>> d(n + 1, std::vector<int>(m + 1));
    for (qsizetype i = 0; i <= n; ++i)
        d[i][0] = int(i);
    for (qsizetype j = 0; j <= m; ++j)
        d[0][j] = int(j);
    for (qsizetype i = 1; i <= n; ++i)
        for (qsizetype j = 1; j <= m; ++j) {
            const int change = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            // A swap of neighbours costs one: "ab" against "ba" gives 1, not 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[n][m];
}

constexpr int kMostEdits = 2;

} // namespace

QString ClosestMatch(const QString &word, const QStringList &candidates)
{
    // Only the typed word is lowered, so an uppercase letter in a candidate counts as an edit.
    const QString typed = word.toLower();
    if (typed.isEmpty())
        return QString();
    QString best;
    int bestDistance = kMostEdits + 1;
    for (const QString &candidate : candidates) {
        const int distance = Distance(typed, candidate);
        // The distance must also be below the candidate's length: typed "x" against "ls" is 2, not
        // below 2, so it is rejected. Ties keep the earlier candidate.
        if (distance < bestDistance && distance < candidate.size()) {
            best = candidate;
            bestDistance = distance;
        }
    }
    if (!best.isEmpty())
        return best;
    // The word is escaped so its characters match literally; two or more candidates starting with
    // it give nothing.
    const QStringList starting = candidates.filter(QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(typed)));
    return starting.size() == 1 ? starting.first() : QString();
}

QString DidYouMean(const QString &word, const QStringList &candidates)
{
    const QString match = ClosestMatch(word, candidates);
    return match.isEmpty() ? QString() : QStringLiteral(" (did you mean '%1'?)").arg(match);
}
