/*
 * Builds an insert-only Delta from a stream of texts, line ends, cell breaks and embeds, and
 * checks the links, images and colours that go with them. Whitespace collapsing is deferred: a run
 * only records a pending space, which the next word or embed writes and a line end or cell break
 * discards. That state outlives a single call, so a run split over differently styled pieces still
 * gives one space. finish comes last, because it moves the operations out of the builder.
 */
#include "lib/rich_text/paste_builder.h"

#include <QChar>
#include <QList>

#include <utility>

namespace rich_text::paste {

bool isAsciiSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

int hexValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

namespace {

// The scheme of a URL in lower case, after the leading and trailing whitespace and control
// characters browsers strip; empty when there is none.
QString schemeOf(QStringView url) {
    qsizetype start = 0;
    while (start < url.size() && url[start].unicode() <= 0x20)
        ++start;
    const qsizetype colon = url.indexOf(u':', start);
    // Covers both a missing colon (-1) and a colon with nothing before it.
    if (colon <= start)
        return {};
    QString scheme = url.mid(start, colon - start).toString().toLower();
    // One foreign character rejects the whole scheme. A relative address such as "a/b:c" thus has
    // none, and neither does a name with a tab inside it.
    for (const QChar c : scheme) {
        const char16_t u = c.unicode();
        const bool allowed = (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'+' ||
                             u == u'-' || u == u'.';
        if (!allowed)
            return {};
    }
    return scheme;
}

// Channels must lie in 0–255, since the width of 2 pads but does not cut: 10 gives "0a".
QString hexColor(int r, int g, int b) {
    return QStringLiteral("#%1%2%3")
        .arg(r, 2, 16, QLatin1Char('0'))
        .arg(g, 2, 16, QLatin1Char('0'))
        .arg(b, 2, 16, QLatin1Char('0'));
}

}  // namespace

bool isSafeLink(QStringView href) {
    const QString scheme = schemeOf(href);
    return scheme == u"http" || scheme == u"https" || scheme == u"mailto";
}

bool isSafeImage(QStringView source) {
    const QString scheme = schemeOf(source);
    if (scheme == u"data")
        return true;
    if (scheme != u"http" && scheme != u"https")
        return false;
    // "http:" alone or "http:foo" is no address.
    const QStringView trimmed = source.trimmed();
    return trimmed.mid(scheme.size()).startsWith(u"://");
}

QString cssColor(QStringView value) {
    QStringView v = value.trimmed();
    // 10 is the length of "!important"; the second trim removes the blanks that stood before it.
    if (v.endsWith(u"!important", Qt::CaseInsensitive))
        v = v.chopped(10).trimmed();
    if (v.startsWith(u'#')) {
        const QStringView digits = v.mid(1);
        int n[6];
        // Must come before the loop, as n holds six digits at most.
        if (digits.size() != 3 && digits.size() != 6)
            return {};
        for (qsizetype i = 0; i < digits.size(); ++i) {
            n[i] = hexValue(digits[i]);
            if (n[i] < 0)
                return {};
        }
        // A short digit d stands for dd, which is d * 16 + d = d * 17: "#fa0" gives 255, 170, 0
        // and so "#ffaa00".
        if (digits.size() == 3)
            return hexColor(n[0] * 17, n[1] * 17, n[2] * 17);
        return hexColor(n[0] * 16 + n[1], n[2] * 16 + n[3], n[4] * 16 + n[5]);
    }
    if (!v.startsWith(u"rgb(", Qt::CaseInsensitive) || !v.endsWith(u')'))
        return {};
    // The 5 is "rgb(" plus the closing bracket: the 12 characters of "rgb(1, 2, 3)" leave the 7 of
    // "1, 2, 3".
    const auto parts = v.mid(4, v.size() - 5).split(u',');
    if (parts.size() != 3)
        return {};
    int channels[3];
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        const int channel = parts[i].trimmed().toInt(&ok);
        // Percentages and fractions fail toInt, so they refuse the whole colour.
        if (!ok || channel < 0 || channel > 255)
            return {};
        channels[i] = channel;
    }
    return hexColor(channels[0], channels[1], channels[2]);
}

// Joins text to the last operation when that is text with the same attributes, so neighbouring
// pieces of one style stay one operation. A null embed marks a text operation.
void Builder::append(QStringView text, const delta::SharedJson &attributes) {
    if (!ops_.empty()) {
        delta::Op &last = ops_.back();
        if (last.embed.is_null() && delta::sameAttributes(last.attributes, attributes)) {
            last.text += text;
            return;
        }
    }
    delta::Op op;
    op.text = text.toString();
    op.attributes = attributes;
    ops_.push_back(std::move(op));
}

void Builder::text(QStringView text, const delta::SharedJson &attributes, bool keepWhitespace) {
    if (text.isEmpty())
        return;
    if (keepWhitespace) {
        // The space came before this text, so it is written first and with its own attributes.
        if (hasPendingSpace_) {
            append(u" ", pendingSpace_);
            hasPendingSpace_ = false;
        }
        append(text, attributes);
        hasContent_ = true;
        spaceAllowed_ = true;
        return;
    }
    qsizetype i = 0;
    while (i < text.size()) {
        if (isAsciiSpace(text[i].unicode())) {
            while (i < text.size() && isAsciiSpace(text[i].unicode()))
                ++i;
            // The first run's attributes win: bold "a " followed by plain " b" keeps one bold
            // space. At the start of a line spaceAllowed_ is false and the run vanishes.
            if (spaceAllowed_ && !hasPendingSpace_) {
                hasPendingSpace_ = true;
                pendingSpace_ = attributes;
            }
            continue;
        }
        const qsizetype start = i;
        while (i < text.size() && !isAsciiSpace(text[i].unicode()))
            ++i;
        if (hasPendingSpace_) {
            append(u" ", pendingSpace_);
            hasPendingSpace_ = false;
        }
        append(text.mid(start, i - start), attributes);
        hasContent_ = true;
        spaceAllowed_ = true;
    }
}

void Builder::endLine(const delta::Json &lineAttributes) {
    // An empty object becomes null attributes, the form finish looks for when it drops the last
    // line feed.
    append(u"\n", lineAttributes.empty() ? delta::SharedJson() : delta::SharedJson(lineAttributes));
    hasContent_ = false;
    spaceAllowed_ = false;
    hasPendingSpace_ = false;
}

// Counts as content, so breakLine also ends a row whose cells are all empty. Clearing both space
// flags drops the whitespace on either side of the tab.
void Builder::cellBreak() {
    append(u"\t", {});
    hasContent_ = true;
    spaceAllowed_ = false;
    hasPendingSpace_ = false;
}

void Builder::embed(delta::Json embed) {
    if (hasPendingSpace_) {
        append(u" ", pendingSpace_);
        hasPendingSpace_ = false;
    }
    delta::Op op;
    op.embed = std::move(embed);
    ops_.push_back(std::move(op));
    hasContent_ = true;
    spaceAllowed_ = true;
}

// Removes one line feed at most: "a\nb\n" becomes "a\nb". One with attributes stays, as it carries
// the line's format. An operation left without text is removed.
delta::Delta Builder::finish() {
    if (!ops_.empty()) {
        delta::Op &last = ops_.back();
        if (last.embed.is_null() && last.attributes.is_null() && last.text.endsWith(u'\n')) {
            last.text.chop(1);
            if (last.text.isEmpty())
                ops_.pop_back();
        }
    }
    return delta::Delta(std::move(ops_));
}

}  // namespace rich_text::paste
