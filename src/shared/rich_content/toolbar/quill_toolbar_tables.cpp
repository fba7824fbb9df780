/*
 * Turns stored font and size values into what editors and toolbars use, and inserts text at the
 * caret. A "font" value enters through quillFontStyleBuilder, which adds the current platform;
 * quillFontStyleFor then splits it into names, looks for a known group, and returns that group's
 * family with fallbacks or, failing that, the names as written. Sizes go the other way, from a
 * menu value to the attribute to write. The font groups are one constant table, built on first
 * use.
 */
#include "shared/rich_content/toolbar/quill_toolbar_tables.h"

#include "lib/rich_text/controller.h"
#include "lib/ui/theme.h"

#include <QStringList>

#include <algorithm>
#include <array>

namespace rich_content {

QuillFontSizeItems buildQuillFontSizeItems() {
    // Values mix numbers with the names small, large and huge, which the labels give as 12, 24 and
    // 36. "0" marks the default size and is never written as such: quillFontSizeAttribute turns it
    // into null.
    return {
        {QStringLiteral("小五（9）"), QStringLiteral("9")},
        {QStringLiteral("五号（10.5）"), QStringLiteral("10.5")},
        {QStringLiteral("备注（小四 / 12）"), QStringLiteral("small")},
        {QStringLiteral("四号（14）"), QStringLiteral("14")},
        {QStringLiteral("小三（15）"), QStringLiteral("15")},
        {QStringLiteral("正文（默认 / 16）"), QStringLiteral("0")},
        {QStringLiteral("小二（18）"), QStringLiteral("18")},
        {QStringLiteral("副标题（二号 / 22）"), QStringLiteral("22")},
        {QStringLiteral("标题（小一 / 24）"), QStringLiteral("large")},
        {QStringLiteral("一号（26）"), QStringLiteral("26")},
        {QStringLiteral("主标题（小初 / 36）"), QStringLiteral("huge")},
        {QStringLiteral("初号（42）"), QStringLiteral("42")},
        {QStringLiteral("特大（48）"), QStringLiteral("48")},
    };
}

delta::Json quillFontSizeAttribute(const QString &value) {
    if (value == u"0")
        return nullptr;
    // Numeric sizes stay strings, so "10.5" is written as JSON text and not as a number.
    return value.toStdString();
}

namespace {

// One row of equivalent fonts. Any name in the row identifies it, so text formatted with one
// platform's font finds its counterpart on another: "PingFang SC" leads to "Microsoft YaHei" on
// Windows.
struct FontFamilyGroup {
    QString generic;
    QString mac;
    QString windows;
    QString linux_;
    QStringList extraFallbacks;

    bool matches(const QString &piece) const {
        // The comparison is exact, including case: "simsun" does not find "SimSun". The empty
        // check keeps an empty piece from matching a column left empty.
        return !piece.isEmpty() && (piece == generic || piece == mac || piece == windows ||
                                    piece == linux_ || extraFallbacks.contains(piece));
    }

    const QString &familyFor(FontPlatform platform) const {
        switch (platform) {
        case FontPlatform::mac:
            return mac;
        case FontPlatform::linuxDesktop:
            return linux_;
        case FontPlatform::windows:
            break;
        }
        return windows;
    }

    // The other platforms' names in column order, the extra fallbacks, then the generic name;
    // without empty names, the family itself or repeats.
    QStringList fallbackFor(FontPlatform platform) const {
        const QString &family = familyFor(platform);
        QStringList candidates;
        for (const auto &[column, name] :
             {std::pair{FontPlatform::mac, &mac}, std::pair{FontPlatform::windows, &windows},
              std::pair{FontPlatform::linuxDesktop, &linux_}})
            if (column != platform)
                candidates.append(*name);
        candidates += extraFallbacks;
        candidates.append(generic);
        QStringList result;
        // Comparing with the family matters where columns repeat. In the "KaiTi" row on Linux the
        // family is "serif", so the generic name is dropped and "Kaiti SC", "KaiTi" remain; on
        // Windows the result is "Kaiti SC", "serif", with the second "serif" skipped.
        for (const QString &name : candidates)
            if (!name.isEmpty() && name != family && !result.contains(name))
                result.append(name);
        return result;
    }
};

// Table order decides between groups that share a name ("serif" is the serif group's).
const std::array<FontFamilyGroup, 5> &fontFamilyGroups() {
    static const std::array<FontFamilyGroup, 5> groups{{
        {QStringLiteral("sans-serif"),
         QStringLiteral("PingFang SC"),
         QStringLiteral("Microsoft YaHei"),
         QStringLiteral("Noto Sans CJK SC"),
         {QStringLiteral("Noto Sans SC")}},
        {QStringLiteral("serif"),
         QStringLiteral("Songti SC"),
         QStringLiteral("SimSun"),
         QStringLiteral("Noto Serif CJK SC"),
         {QStringLiteral("Noto Serif SC")}},
        {QStringLiteral("serif"),
         QStringLiteral("Kaiti SC"),
         QStringLiteral("KaiTi"),
         QStringLiteral("serif"),
         {}},
        {QStringLiteral("serif"),
         QStringLiteral("STFangsong"),
         QStringLiteral("FangSong"),
         QStringLiteral("serif"),
         {}},
        {QStringLiteral("monospace"),
         QStringLiteral("Menlo"),
         QStringLiteral("Consolas"),
         QStringLiteral("monospace"),
         {QStringLiteral("Noto Sans Mono CJK SC")}},
    }};
    return groups;
}

QString stripQuotes(const QString &piece) {
    const QString trimmed = piece.trimmed();
    // The size is tested first because front() and back() need a non-empty string; it also leaves
    // a lone quote mark as it is. The second trim removes spaces inside the quotes.
    if (trimmed.size() >= 2 && trimmed.front() == trimmed.back() &&
        (trimmed.front() == u'"' || trimmed.front() == u'\''))
        return trimmed.mid(1, trimmed.size() - 2).trimmed();
    return trimmed;
}

QStringList splitFontFamilies(const QString &value) {
    QStringList pieces;
    for (const QString &raw : value.split(u',')) {
        // A quoted empty name names no font either.
        const QString piece = stripQuotes(raw);
        if (!piece.isEmpty())
            pieces.append(piece);
    }
    return pieces;
}

// The order of the written list comes before table order: "KaiTi, SimSun" gives the "KaiTi" group
// although the "SimSun" group stands earlier in the table. The pointer leads into the static
// table, so it stays valid; null means no name is known.
const FontFamilyGroup *resolveFontFamilyGroup(const QStringList &pieces) {
    for (const QString &piece : pieces)
        for (const FontFamilyGroup &group : fontFamilyGroups())
            if (group.matches(piece))
                return &group;
    return nullptr;
}

}  // namespace

FontPlatform currentFontPlatform() {
#if defined(Q_OS_WIN)
    return FontPlatform::windows;
#elif defined(Q_OS_DARWIN)
    return FontPlatform::mac;
#else
    // Every system other than Windows and Apple's uses the Linux column.
    return FontPlatform::linuxDesktop;
#endif
}

std::optional<rich_text::FontStyle>
quillFontStyleFor(FontPlatform platform, const std::string &attribute, const delta::Json &value) {
    // A null or numeric value stops here, before get<std::string> asks for a string.
    if (attribute != "font" || !value.is_string())
        return std::nullopt;
    const QString text = QString::fromStdString(value.get<std::string>());
    if (text.isEmpty() || text == u"Clear")
        return std::nullopt;
    const QStringList pieces = splitFontFamilies(text);
    // A value such as "," is not empty yet names no font; pieces.front() below relies on this
    // check.
    if (pieces.isEmpty())
        return std::nullopt;
    // Once a group matches, the other names in the written list are dropped in favour of the
    // group's own fallbacks. "PingFang SC, Arial" on Windows gives "Microsoft YaHei", then
    // "PingFang SC", "Noto Sans CJK SC", "Noto Sans SC" and "sans-serif".
    if (const FontFamilyGroup *group = resolveFontFamilyGroup(pieces))
        return rich_text::FontStyle{group->familyFor(platform), group->fallbackFor(platform)};
    // A family no group knows is taken as written, the rest of the list as its fallbacks.
    return rich_text::FontStyle{pieces.front(), pieces.mid(1)};
}

std::optional<rich_text::FontStyle> quillFontStyleBuilder(const std::string &attribute,
                                                          const delta::Json &value) {
    return quillFontStyleFor(currentFontPlatform(), attribute, value);
}

QuillToolbarIconTheme buildQuillToolbarIconTheme(const ui::Theme &theme) {
    // Filled by position: all four fields are QColor, so a changed order would still compile and
    // swap colours silently.
    return {theme.primary, theme.primaryForeground, QColor(Qt::transparent), theme.foreground};
}

QuillToolbarIconTheme buildQuillToolbarIconTheme(const QWidget *context) {
    return buildQuillToolbarIconTheme(ui::themeOf(context));
}

void insertTextAtQuillCursor(rich_text::Controller &controller, const QString &text) {
    // The last place text may go is before the document's final character, the newline that a
    // Quill document ends with. The lower bound keeps a length of 0 from giving -1.
    const qsizetype last = std::max<qsizetype>(0, controller.length() - 1);
    const rich_text::TextSelection selection = controller.selection();
    qsizetype start = last;
    qsizetype end = last;
    // A negative offset means there is no selection, and the text goes to the last position.
    // Otherwise both ends are clamped into the document and put in order: base 7 with extent 3
    // replaces the 4 units from 3.
    if (selection.base >= 0 && selection.extent >= 0) {
        start = std::clamp<qsizetype>(selection.base, 0, last);
        end = std::clamp<qsizetype>(selection.extent, 0, last);
        if (end < start)
            std::swap(start, end);
    }
    // The controller keeps its selection off the middle of surrogate pairs, so start is where
    // the text lands; the caret counts the text in UTF-16 units, as the document does.
    controller.replaceText(start, end - start, text,
                           rich_text::TextSelection::collapsed(start + text.size()),
                           rich_text::ChangeOrigin::user);
}

}  // namespace rich_content
