/*
 * Fetches one student's detail and derives from it the rows and texts that a page shows. The
 * notifier makes one request for its pair of ids and turns an empty reply into an exception. The
 * other functions keep no state and work only on their arguments. Absent input yields an empty
 * list, a null node, no text or a placeholder, so callers need no checks before calling them.
 */
#include "features/spectrum_management/statistics/teacher_student_spectrum_detail.h"

#include "lib/rich_text/title_delta.h"
#include "protocol/client/client.h"
#include "protocol/features/learning/learning.h"
#include "protocol/features/spectrum/analytics/analytics.h"
#include "protocol/features/spectrum/general/general.h"
#include "services/core/core_providers.h"

#include <QDateTime>
#include <QHash>

#include <algorithm>
#include <stdexcept>

namespace spectrum_management {

// The client is a local of the coroutine and so lasts across the wait; ref is not used after it.
QCoro::Task<StudentDetailPtr> TeacherStudentSpectrumDetail::buildAsync(state::Ref &ref) {
    const auto client = ref.read(app::clientProvider);
    auto detail =
        co_await client->authorAnalytics.getSpectrumStudentDetail(key_.first, key_.second);
    if (!detail)
        throw std::runtime_error("The server sent no detail of this student");
    co_return detail;
}

QList<ProficiencyRow>
proficiencyRows(const protocol::Spectrum *spectrum,
                const std::optional<QList<std::shared_ptr<protocol::LearningStatus>>> &statuses) {
    if (!spectrum || !statuses)
        return {};
    // Indexed by id so that each status finds its node without a scan. Should two nodes share an
    // id, the later one replaces the earlier.
    QHash<QUuid, std::shared_ptr<protocol::ServerNode>> nodes;
    for (const auto &node : spectrum->nodes)
        if (node)
            nodes.insert(node->id, node);
    // Carries the plain title beside the row, so it is worked out once and not at every comparison
    // of the sort.
    struct Titled {
        ProficiencyRow row;
        QString title;
    };
    // Filled in the order of the statuses, which the stable sort keeps for equal titles. By code
    // units "B" (66) comes before "a" (97).
    QList<Titled> kept;
    for (const auto &status : *statuses) {
        if (!status)
            continue;
        // value() gives a null pointer for an unknown id, so a status without a node in this
        // spectrum is dropped along with those on other kinds of node.
        const auto node = nodes.value(status->nodeId);
        if (!node || node->kind != protocol::ServerNodeKind::problem)
            continue;
        kept.push_back({{node, status},
                        rich_text::plainNodeTitle(
                            rich_text::TitleNode{node->title, rich_text::TitleNodeKind::problem})});
    }
    // QString's operator< compares UTF-16 code units, as the order asks.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Titled &a, const Titled &b) { return a.title < b.title; });
    QList<ProficiencyRow> rows;
    rows.reserve(kept.size());
    for (const Titled &titled : kept)
        rows.push_back(titled.row);
    return rows;
}

// Rounded to one decimal, always with a point whatever the locale: 2.04 gives "阶段 2.0".
QString formatReviewStage(const std::optional<double> &stage) {
    return QStringLiteral("阶段 ") +
           (stage ? QString::number(*stage, 'f', 1) : QStringLiteral("—"));
}

// Month, day in the machine's time zone, without leading zeros or a year: 5 March, 09:07 gives
// "下次: 3/5 09:07".
QString formatNextReview(const std::optional<protocol::Timestamp> &time) {
    return QStringLiteral("下次: ") +
           (time ? time->toDateTime().toLocalTime().toString(QStringLiteral("M/d HH:mm"))
                 : QStringLiteral("—"));
}

namespace detail {

// The result is never an empty string: "  " and "代数 " give "代数", two blank texts give none.
std::optional<QString> _pickNonBlank(const std::optional<QString> &first,
                                     const std::optional<QString> &second) {
    for (const auto *text : {&first, &second}) {
        if (!*text)
            continue;
        const QString trimmed = (*text)->trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return std::nullopt;
}

// The root order outranks the order of the nodes: with roots X, B and nodes A, B, where X has no
// node, the result is B; without roots it is A. Null comes back only when there is no node at all.
std::shared_ptr<protocol::ServerNode> _pickPreviewNode(const protocol::Spectrum &spectrum) {
    for (const QUuid &rootId : spectrum.rootNodeOrder) {
        const QString wanted = rootId.toString();
        for (const auto &node : spectrum.nodes)
            if (node && node->id.toString() == wanted)
                return node;
    }
    for (const auto &node : spectrum.nodes)
        if (node)
            return node;
    return nullptr;
}

// The zero test avoids showing "0 / 0"; 3 mastered of 12 gives "3 / 12".
QString _formatMasteryValue(const protocol::SpectrumStudentDetail &detail) {
    if (detail.totalProblemNodeCount == 0)
        return QStringLiteral("暂无题型数据");
    return QStringLiteral("%1 / %2")
        .arg(detail.masteredNodeCount)
        .arg(detail.totalProblemNodeCount);
}

}  // namespace detail

}  // namespace spectrum_management
