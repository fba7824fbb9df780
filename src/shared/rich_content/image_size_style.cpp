/*
 * Writes an image's width and height as a style string and reads them back in two ways that
 * disagree on some input. Both readers end in the same number check, so text that fails it counts
 * as absent.
 */
#include "shared/rich_content/image_size_style.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include <cmath>

namespace rich_content {

namespace {

QString wholePixels(double value) {
    // A size that is not finite has no pixel count; zero keeps the text readable.
    return QString::number(std::isfinite(value) ? std::llround(value) : 0LL);
}

std::optional<double> readNumber(const QString &text) {
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

}  // namespace

QString buildFixedSizeStyle(double width, double height) {
    return QStringLiteral("width: %1; height: %2;").arg(wholePixels(width), wholePixels(height));
}

std::optional<double> parseStyleValue(const QString &style, const QString &name) {
    // The unit is simply left unmatched, so "width: 300px" gives 300 here but nothing in
    // readCssImageSize. "1.2.3" is captured whole and then fails as a number.
    const QRegularExpression pattern(QRegularExpression::escape(name) +
                                     QStringLiteral(R"(\s*:\s*([\d.]+)\s*;?)"));
    const QRegularExpressionMatch match = pattern.match(style);
    if (!match.hasMatch())
        return std::nullopt;
    return readNumber(match.captured(1));
}

CssImageSize readCssImageSize(const QString &style) {
    QHash<QString, QString> declarations;
    for (const QString &piece : style.split(u';')) {
        const QStringList parts = piece.split(u':');
        // The empty piece after a closing ";" has one part, and a value with a colon of its own
        // makes three; both are skipped.
        if (parts.size() == 2)
            declarations.insert(parts[0].trimmed(), parts[1].trimmed());
    }
    CssImageSize size;
    if (const auto width = declarations.constFind(QStringLiteral("width"));
        width != declarations.cend())
        size.width = readNumber(*width);
    if (const auto height = declarations.constFind(QStringLiteral("height"));
        height != declarations.cend())
        size.height = readNumber(*height);
    return size;
}

}  // namespace rich_content
