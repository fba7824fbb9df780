/*
 * Holds the split workspace's state and the arithmetic that turns pane shares into pixels and
 * back. The layout and the shares travel between the notifier's state and two text preferences,
 * with decoders that give nothing for unusable text so that the current value stays. Changes go to
 * the state first and to the preferences after it. The selected node and the right pane's mode
 * live in memory only, and clearing the node or toggling to single resets that mode.
 */
#include "services/workspace/workspace_layout.h"

#include "lib/json/scanner.h"
#include "services/core/preferences.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QObject>
#include <QSettings>
#include <QTimer>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

namespace tools {

QString workspaceLayoutName(WorkspaceLayout layout) {
    return layout == WorkspaceLayout::single ? QStringLiteral("single") : QStringLiteral("dual");
}

std::optional<WorkspaceLayout> decodeWorkspaceLayout(const QString &text) {
    if (text == QLatin1String("single"))
        return WorkspaceLayout::single;
    if (text == QLatin1String("dual") || text == QLatin1String("triple"))
        return WorkspaceLayout::dual;
    return std::nullopt;
}

// For [0.4, "x", 1e400, 0.6] the result is {0.4, 0.6}. An empty array gives an empty list, not
// nothing.
std::optional<QList<double>> decodeSplitRatios(const QString &text) {
    if (text.isEmpty())
        return std::nullopt;
    // Read with the scanner rather than a JSON tree: a parser that refuses 1e400 would drop
    // the whole list for one bad element.
    const QByteArray utf8 = text.toUtf8();
    json::Scanner in(std::string_view(utf8.constData(), std::size_t(utf8.size())));
    QList<double> ratios;
    try {
        in.skipByteOrderMark();
        in.skipSpace();
        if (in.peek() != '[')
            return std::nullopt;
        in.skip();
        in.skipSpace();
        bool first = true;
        while (in.peek() != ']') {
            if (!first) {
                if (in.peek() != ',')
                    return std::nullopt;
                in.skip();
                in.skipSpace();
            }
            first = false;
            if (in.peek() == '-' || json::isDigit(in.peek())) {
                const std::string_view spelling = in.readNumber().spelling();
                double value = 0;
                // Out of a double's range (1e400) reads as an error, and is skipped.
                const auto [end, error] =
                    std::from_chars(spelling.data(), spelling.data() + spelling.size(), value);
                // The whole spelling must have been consumed, so a number is never taken from just
                // the first part of its text.
                if (error == std::errc() && end == spelling.data() + spelling.size() &&
                    std::isfinite(value))
                    ratios.append(value);
            } else {
                in.skipValue([](const json::Scanner::Number &) {});
            }
            in.skipSpace();
        }
        in.skip();
        in.skipSpace();
        // Text after the closing bracket makes the whole list invalid, although its numbers were
        // already read.
        if (!in.atEnd())
            return std::nullopt;
    } catch (const json::SyntaxError &) {
        return std::nullopt;
    }
    return ratios;
}

namespace {

std::optional<QString> readPreference(const char *key) {
    const auto preferences = app::openPreferencesChecked({});
    const QString name = QString::fromLatin1(key);
    // Tells a missing entry from one that holds an empty string, which value() alone would not.
    if (!preferences->contains(name))
        return std::nullopt;
    return preferences->value(name).toString();
}

void writePreference(const char *key, const QString &value) {
    const auto preferences = app::openPreferencesChecked({});
    preferences->setValue(QString::fromLatin1(key), value);
    app::syncPreferencesChecked(*preferences);
}

std::optional<WorkspaceLayout> storedLayout() {
    const auto text = readPreference(workspaceLayoutKey);
    return text ? decodeWorkspaceLayout(*text) : std::nullopt;
}

}  // namespace

WorkspaceLayoutState WorkspaceLayoutNotifier::build(state::Ref &ref) {
    // The state cannot be set while build() is still producing it, so the restore waits for the
    // event loop. The lifetime object is the timer's context: if it is destroyed first, the call
    // is dropped and the captured pointer is not used.
    QTimer::singleShot(0, ref.lifetime(), [this] { _restore(); });
    return {};
}

void WorkspaceLayoutNotifier::_restore() {
    const auto ratiosText = readPreference(workspaceSplitRatiosKey);
    // A missing or undecodable value arrives here as nothing and copyWith() keeps the current one,
    // so bad ratios do not cost the stored layout.
    setState(state().copyWith(storedLayout(),
                              ratiosText ? decodeSplitRatios(*ratiosText) : std::nullopt));
}

void WorkspaceLayoutNotifier::toggleLayout() {
    // The state may still hold the default before _restore() has run. With "single" stored and the
    // default dual in the state, this gives dual, the opposite of the stored choice.
    const WorkspaceLayout from = storedLayout().value_or(state().layout);
    const WorkspaceLayout next =
        from == WorkspaceLayout::dual ? WorkspaceLayout::single : WorkspaceLayout::dual;
    setState(state().copyWith(next));
    if (next == WorkspaceLayout::single)
        ref().notifier(workspaceRightPaneModeProvider).setEdit();
    writePreference(workspaceLayoutKey, workspaceLayoutName(next));
}

void WorkspaceLayoutNotifier::setLayout(WorkspaceLayout layout) {
    // Leaves the right pane's mode alone even for single, unlike toggleLayout().
    setState(state().copyWith(layout));
    writePreference(workspaceLayoutKey, workspaceLayoutName(layout));
}

void WorkspaceLayoutNotifier::saveSplitRatios(const QList<double> &ratios) {
    // The shares are kept and stored as given, without normalising them.
    setState(state().copyWith(std::nullopt, ratios));
    QJsonArray array;
    for (double ratio : ratios)
        array.append(ratio);
    writePreference(workspaceSplitRatiosKey,
                    QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)));
}

void WorkspaceSelectedNode::set(ConstServerNodePtr node, ConstServerNodePtr parentNode) {
    setState(WorkspaceSelectedNodeState{std::move(node), std::move(parentNode)});
}

void WorkspaceSelectedNode::clear() {
    setState(std::nullopt);
    ref().notifier(workspaceRightPaneModeProvider).setEdit();
}

namespace detail {

// For {3, 0} and a count of 3 the list is padded to {3, 0, 1}, the zero becomes 1, and dividing by
// the sum 5 gives {0.6, 0.2, 0.2}.
QList<double> _normalizeRatios(const QList<double> &ratios, int count) {
    const QList<double> equal(count, count > 0 ? 1.0 / count : 0.0);
    if (ratios.isEmpty())
        return equal;
    QList<double> values = ratios.mid(0, count);
    while (values.size() < count)
        values.append(1.0);
    double sum = 0;
    for (double &value : values) {
        // The negated test also catches NaN, which a plain "value <= 0" would let through.
        if (!(value > 0))
            value = 1.0;
        sum += value;
    }
    if (!(sum > 0))
        return equal;
    for (double &value : values)
        value /= sum;
    return values;
}

// At width 1000, shares {0.1, 0.9} with minimums of 0.25 start as {250, 900}. The overflow of 150
// comes from the second pane, the only one above its minimum, and the result is {250, 750}.
QList<double> _resolveExtents(const QList<double> &minShares, const QList<double> &shares,
                              double width) {
    if (!(width > 0))
        width = 1;
    const int count = static_cast<int>(shares.size());
    QList<double> extents(count), minimums(count);
    for (int i = 0; i < count; ++i) {
        // A pane without an entry in minShares has a minimum of zero.
        minimums[i] = std::max(minShares.value(i, 0.0), 0.0) * width;
        extents[i] = std::max(std::max(shares[i], 0.0) * width, minimums[i]);
    }
    const auto total = [&] {
        double sum = 0;
        for (double extent : extents)
            sum += extent;
        return sum;
    };
    double overflow = total() - width;
    while (overflow > 0.001) {
        double freeRoom = 0;
        for (int i = 0; i < count; ++i)
            freeRoom += std::max(extents[i] - minimums[i], 0.0);
        // No pane can give more. Minimums that together exceed the width therefore stay in force,
        // and the extents then add up to more than the width.
        if (freeRoom <= 0.001)
            break;
        for (int i = 0; i < count; ++i) {
            const double room = std::max(extents[i] - minimums[i], 0.0);
            if (room <= 0)
                continue;
            // The overflow shrinks during the pass while freeRoom does not, so a rest can remain
            // for the next pass: rooms of 100 and 100 with an overflow of 100 give up 50 and then
            // 25.
            const double take = std::min(room, room / freeRoom * overflow);
            extents[i] -= take;
            overflow -= take;
        }
    }
    // Shares {0.3, 0.6} at width 1000 fill only 900, and the first pane grows from 300 to 400.
    const double sum = total();
    if (sum < width && count > 0)
        extents[0] += width - sum;
    // Gives each pane at least a positive extent, even where its share and minimum are both zero.
    for (double &extent : extents)
        if (!(extent > 0))
            extent = 1;
    return extents;
}

// The way back from pixels to shares: {250, 750} gives {0.25, 0.75}.
std::optional<QList<double>> _ratiosFromRegions(const QList<double> &extents) {
    double total = 0;
    for (double extent : extents)
        total += extent;
    if (extents.isEmpty() || !(total > 0))
        return std::nullopt;
    QList<double> ratios;
    for (double extent : extents)
        ratios.append(extent / total);
    return ratios;
}

}  // namespace detail

}  // namespace tools
