#include "lib/rich_text/title_delta.h"

#include "lib/rich_text/formula_marker.h"
#include "lib/rich_text/json_text.h"
#include "lib/rich_text/math_payload.h"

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
    return titleDeltaList(text).has_value();
}

QString titleDeltaToPlainText(const QString &title) {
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

QString plainTextToTitleDelta(const QString &text) {
    return QString::fromStdString(Delta().insert(withFinalLineFeed(text)).toJsonText());
}

delta::Delta titleToDocument(const QString &title) {
    if (title.isEmpty())
        return Delta::emptyDocument();
    if (isTitleDelta(title)) {
        const QByteArray utf8 = title.toUtf8();
        std::optional<Delta> document = Delta::tryFromJsonText(
            std::string_view(utf8.constData(), std::size_t(utf8.size())), Delta::Shapes::listOnly);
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
