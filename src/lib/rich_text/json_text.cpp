#include "lib/rich_text/json_text.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace rich_text {

using delta::Json;

namespace {

template <class Bytes>
std::optional<Json> parseBytes(const Bytes &utf8) {
    // The parser builds values with an explicit stack, so deep nesting cannot overflow here.
    Json value = Json::parse(utf8.begin(), utf8.end(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

}  // namespace

std::optional<Json> parseJson(const std::string &utf8) {
    return parseBytes(utf8);
}

std::optional<Json> parseJson(const QString &text) {
    return parseBytes(text.toUtf8());
}

QString jsonText(const std::string &utf8) {
    QString result = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    if (utf8.starts_with("\xEF\xBB\xBF") && !result.startsWith(QChar(0xFEFF)))
        result.prepend(QChar(0xFEFF));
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
