#include "lib/rich_text/title_delta.h"

#include "lib/json/scanner.h"
#include "lib/rich_text/formula_marker.h"
#include "lib/rich_text/json_text.h"
#include "lib/rich_text/math_payload.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

namespace rich_text {
namespace {

using delta::Delta;
using delta::Json;
using delta::Op;

const QString embedPlaceholder = QStringLiteral("[embed]");

// The parsed list of a title delta; none for a plain title.
std::optional<Json> titleDeltaList(const QString &text) {
    if (text.trimmed().isEmpty())
        return std::nullopt;
    std::optional<Json> parsed = parseJson(text);
    if (!parsed || !parsed->is_array())
        return std::nullopt;
    if (parsed->empty())
        return parsed;
    for (const Json &element : *parsed)
        if (element.is_object() && element.contains("insert"))
            return parsed;
    return std::nullopt;
}

// Whether the text may be the JSON of a list: its first character, past blanks and a byte-order
// mark (which a JSON reader passes over), opens one.
bool mayBeList(const QString &text) {
    const auto opening = std::find_if(text.begin(), text.end(), [](QChar c) {
        return !c.isSpace() && c != QChar(QChar::ByteOrderMark);
    });
    return opening != text.end() && *opening == u'[';
}

// The operations of a title delta that reads as a Delta holding an insert (or none at all): a
// flow's texts carry long wordings in their embeds, and one streaming reading of them is all
// that most callers need. None for anything else, which the JSON tree then tells apart.
std::optional<Delta> titleOperations(const QString &title) {
    if (!mayBeList(title))
        return std::nullopt;
    const QByteArray utf8 = title.toUtf8();
    std::optional<Delta> document = Delta::tryFromJsonText(
        std::string_view(utf8.constData(), std::size_t(utf8.size())), Delta::Shapes::listOnly);
    if (!document ||
        !(document->empty() || std::any_of(document->ops().begin(), document->ops().end(),
                                           [](const Op &op) { return op.isInsert(); })))
        return std::nullopt;
    return document;
}

void chopFinalLineFeeds(QString &text) {
    qsizetype end = text.size();
    while (end > 0 && text[end - 1] == u'\n')
        --end;
    text.truncate(end);
}

QString withFinalLineFeed(const QString &text) {
    return text.endsWith(u'\n') ? text : text + u'\n';
}

Op textOp(QString text, const delta::SharedJson &attributes) {
    Op op;
    op.text = std::move(text);
    op.attributes = attributes;
    return op;
}

// A text insert after a text insert with the same attributes joins it, as Delta appends.
void appendInsert(Json &ops, Json insert, Json attributes) {
    const bool text = insert.is_string();
    if (text && !ops.empty()) {
        Json &last = ops.back();
        const auto lastAttributes = last.find("attributes");
        const Json none;
        if (last["insert"].is_string() &&
            delta::sameAttributes(lastAttributes == last.end() ? none : *lastAttributes,
                                  attributes)) {
            last["insert"].get_ref<std::string &>() += insert.get_ref<const std::string &>();
            return;
        }
    }
    Json op = Json::object();
    op["insert"] = std::move(insert);
    if (!attributes.is_null())
        op["attributes"] = std::move(attributes);
    ops.push_back(std::move(op));
}

}  // namespace

bool isTitleDelta(const QString &text) {
    return titleOperations(text).has_value() || (mayBeList(text) && titleDeltaList(text));
}

QString titleDeltaToPlainText(const QString &title) {
    if (const std::optional<Delta> document = titleOperations(title)) {
        QString result;
        for (const Op &op : document->ops()) {
            if (op.isInsert() && !op.isEmbed()) {
                result += op.text;
                continue;
            }
            const std::optional<MathEmbedData> formula =
                op.isEmbed() ? decodeMathInsert(op.embed) : std::nullopt;
            result += formula ? encodeMathPlainText(formula->latex) : embedPlaceholder;
        }
        chopFinalLineFeeds(result);
        return result;
    }
    const std::optional<Json> list = titleDeltaList(title);
    if (!list)
        return title;
    QString result;
    for (const Json &element : *list) {
        if (!element.is_object())
            continue;
        const auto insert = element.find("insert");
        if (insert != element.end() && insert->is_string()) {
            result += jsonText(insert->get_ref<const std::string &>());
            continue;
        }
        const std::optional<MathEmbedData> formula =
            insert == element.end() ? std::nullopt : decodeMathInsert(*insert);
        result += formula ? encodeMathPlainText(formula->latex) : embedPlaceholder;
    }
    chopFinalLineFeeds(result);
    return result;
}

bool titleReadsBlank(const QString &title) {
    if (!mayBeList(title))
        return title.trimmed().isEmpty();
    // The first operation is near the start: a short prefix tells, and a string that runs on
    // past it sends the question to the whole reading.
    constexpr qsizetype prefixLength = 4096;
    const QByteArray prefix = title.left(prefixLength).toUtf8();
    try {
        json::Scanner in(std::string_view(prefix.constData(), std::size_t(prefix.size())));
        in.skipByteOrderMark();
        in.skipSpace();
        if (in.next() == '[') {
            in.skipSpace();
            if (in.next() == '{') {
                in.skipSpace();
                const bool insert = in.peek() == '"' && in.readBytes() == "insert";
                in.skipSpace();
                if (insert && in.next() == ':') {
                    in.skipSpace();
                    // An embed reads as its marker or "[embed]"; visible text as itself. Either
                    // stays in the plain form whether or not the rest reads as a title delta,
                    // since a text that does not gives itself back.
                    if (in.peek() == '{' || !in.readString().trimmed().isEmpty())
                        return false;
                }
            }
        }
    } catch (const json::SyntaxError &) {
        // Cut by the prefix, or not JSON at all: the whole reading tells.
    }
    return titleDeltaToPlainText(title).trimmed().isEmpty();
}

QString plainTextToTitleDelta(const QString &text) {
    return QString::fromStdString(Delta().insert(withFinalLineFeed(text)).toJsonText());
}

delta::Delta titleToDocument(const QString &title) {
    if (title.isEmpty())
        return Delta::emptyDocument();
    std::optional<Delta> document = titleOperations(title);
    if (document || (mayBeList(title) && isTitleDelta(title))) {
        if (!document || document->empty() || !document->isDocument())
            return Delta::emptyDocument();
        // The editor's documents end a line; a title written elsewhere may not.
        document->ensureFinalNewline();
        return *document;
    }
    // Every plain title makes a document: its text and a line feed.
    return cleanExternalDelta(Delta().insert(withFinalLineFeed(title)));
}

delta::Delta cleanExternalDelta(const delta::Delta &input) {
    bool anyMarker = false;
    for (const Op &op : input.ops())
        if (op.isInsert() && !op.isEmbed() && op.text.contains(formulaMarkerStart)) {
            anyMarker = true;
            break;
        }
    if (!anyMarker)
        return input;

    Delta result;
    for (const Op &op : input.ops()) {
        if (!op.isInsert() || op.isEmbed()) {
            result.push(op);
            continue;
        }
        qsizetype from = 0;
        for (FormulaMarker marker = findFormulaMarker(op.text); marker.found();
             marker = findFormulaMarker(op.text, from)) {
            if (marker.start > from)
                result.push(textOp(op.text.mid(from, marker.start - from), op.attributes));
            const QStringView payload = QStringView(op.text).mid(
                marker.payloadStart, marker.payloadEnd - marker.payloadStart);
            const QString latex = decodeUriComponent(payload).value_or(payload.toString());
            result.insertEmbed(buildLegacySafeMathInsert(latex));
            from = marker.end();
        }
        if (from < op.text.size())
            result.push(textOp(op.text.mid(from), op.attributes));
    }
    return result;
}

QString appendTitleSuffix(const QString &title, const QString &suffix) {
    if (suffix.isEmpty())
        return title;
    const std::optional<Json> list =
        parseJson(isTitleDelta(title) ? title : plainTextToTitleDelta(title));
    if (!list || !list->is_array())
        return title;
    Json ops = Json::array();
    for (const Json &element : *list) {
        if (!element.is_object())
            continue;
        const auto insert = element.find("insert");
        if (insert == element.end())
            continue;
        const auto found = element.find("attributes");
        Json attributes;
        if (found != element.end() && found->is_object() && !found->empty())
            attributes = *found;
        // Kept values are copied and written by recursive code: one nesting deeper than a
        // document may hold leaves the title as it is.
        if (nestingDepth(*insert) > std::size_t(delta::maxValueNesting) ||
            nestingDepth(attributes) > std::size_t(delta::maxValueNesting))
            return title;
        if (insert->is_string()) {
            std::string text = insert->get<std::string>();
            std::erase(text, '\n');
            if (!text.empty())
                appendInsert(ops, Json(std::move(text)), std::move(attributes));
        } else {
            appendInsert(ops, *insert, std::move(attributes));
        }
    }
    appendInsert(ops, Json(suffix.toStdString() + '\n'), Json());
    return QString::fromStdString(compactJson(ops));
}

TitleStart titleStart(const QString &title, int maxGraphemes, int maxLines) {
    maxGraphemes = std::max(1, maxGraphemes);
    maxLines = std::max(1, maxLines);
    // A title no longer than the bound in UTF-16 units, JSON and all, shows no more than that
    // many characters; one with fewer line feeds (escaped or not) shows no more lines.
    if (title.size() <= maxGraphemes &&
        title.count(u'\n') + title.count(QLatin1String("\\n")) < maxLines)
        return {title, false};
    // Whether anything but line feeds is in the text: a start that ends where the title does
    // is no cut.
    auto readsOn = [](QStringView text) {
        return std::any_of(text.begin(), text.end(), [](QChar c) { return c != u'\n'; });
    };
    std::vector<Op> kept;
    int graphemes = 0;
    int lines = 1;
    // Where the start ends: set once the bounds are reached; then only whether the rest reads
    // on is asked.
    bool full = false;
    bool cut = false;
    const Delta document = titleToDocument(title);
    for (const Op &op : document.ops()) {
        if (!op.isInsert())
            continue;
        if (full) {
            cut = op.isEmbed() || readsOn(op.text);
            if (cut)
                break;
            continue;
        }
        if (op.isEmbed()) {
            if (graphemes >= maxGraphemes) {
                full = cut = true;
                break;
            }
            ++graphemes;
            kept.push_back(op);
            continue;
        }
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, op.text);
        qsizetype from = 0;
        for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
            const bool lineFeed = op.text[from] == u'\n';
            if (graphemes >= maxGraphemes || (lineFeed && lines >= maxLines)) {
                full = true;
                break;
            }
            lines += lineFeed ? 1 : 0;
            ++graphemes;
            from = end;
        }
        if (from > 0)
            kept.push_back(textOp(op.text.left(from), op.attributes));
        if (full) {
            cut = readsOn(QStringView(op.text).mid(from));
            if (cut)
                break;
        }
    }
    if (!cut)
        return {title, false};
    // The mark closes the last line shown, not a line of its own.
    while (!kept.empty() && !kept.back().isEmbed()) {
        QString &text = kept.back().text;
        qsizetype end = text.size();
        while (end > 0 && text[end - 1].isSpace())
            --end;
        text.truncate(end);
        if (!text.isEmpty())
            break;
        kept.pop_back();
    }
    Delta start(std::move(kept));
    start.insert(QStringLiteral("…\n"));
    return {QString::fromStdString(start.toJsonText()), true};
}

QString plainNodeTitle(const std::optional<TitleNode> &node, const QString &fallback) {
    if (!node)
        return fallback;
    const QString title = titleDeltaToPlainText(node->title).trimmed();
    if (!title.isEmpty())
        return title;
    if (fallback.isEmpty())
        return node->kind == TitleNodeKind::section ? QStringLiteral("精讲") : QString();
    return fallback;
}

std::vector<TitleRun> titleRuns(const QString &title) {
    std::vector<TitleRun> runs;
    const Delta document = titleToDocument(title);
    for (const Op &op : document.ops()) {
        if (!op.isInsert())
            continue;
        TitleRun run;
        if (!op.isEmbed()) {
            run.text = op.text;
            run.attributes = op.attributes.get();
        } else if (const std::optional<QString> payload = extractMathRawFromInsert(op.embed)) {
            const MathEmbedData formula = decodeMathData(*payload);
            run.kind = TitleRun::Kind::formula;
            run.latex = formula.latex;
            run.fontSize = formula.fontSize;
        } else {
            run.kind = TitleRun::Kind::embed;
            run.text = embedPlaceholder;
        }
        runs.push_back(std::move(run));
    }
    if (!runs.empty() && runs.back().kind == TitleRun::Kind::text) {
        chopFinalLineFeeds(runs.back().text);
        if (runs.back().text.isEmpty())
            runs.pop_back();
    }
    return runs;
}

}  // namespace rich_text
