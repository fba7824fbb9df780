#include "lib/rich_text/json_text.h"

#include "lib/json/parse.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

namespace rich_text {

using delta::Json;

// Text nested deeper than json::maxNesting is refused before any value is built, so no value from
// here is too deep for the recursive code (copies, dumps, comparisons) that handles it later.
std::optional<Json> parseJson(const std::string &utf8) {
    return json::parseOrNone(utf8);
}

std::optional<Json> parseJson(const QString &text) {
    const QByteArray utf8 = text.toUtf8();
    return json::parseOrNone(std::string_view(utf8.constData(), std::size_t(utf8.size())));
}

QString jsonText(const std::string &utf8) {
    // fromUtf8 drops one leading U+FEFF as a byte-order mark: the leading ones are counted here
    // and only the rest, which starts with none, is decoded.
    static constexpr std::string_view mark = "\xEF\xBB\xBF";
    std::size_t marks = 0;
    while (std::string_view(utf8).substr(marks * mark.size()).starts_with(mark))
        ++marks;
    const std::size_t rest = marks * mark.size();
    QString result(qsizetype(marks), QChar(0xFEFF));
    result += QString::fromUtf8(utf8.data() + rest, qsizetype(utf8.size() - rest));
    return result;
}

std::size_t nestingDepth(const Json &value) {
    std::size_t deepest = 0;
    std::vector<std::pair<const Json *, std::size_t>> pending{{&value, 0}};
    while (!pending.empty()) {
        const auto [at, depth] = pending.back();
        pending.pop_back();
        if (!at->is_structured())
            continue;
        deepest = std::max(deepest, depth + 1);
        for (const Json &child : *at)
            pending.emplace_back(&child, depth + 1);
    }
    return deepest;
}

std::string compactJson(const Json &value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace rich_text
