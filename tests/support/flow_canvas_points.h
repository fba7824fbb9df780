#pragma once

// Where the author presses on a solution flow canvas: its cards, the embeds in a card's texts and
// "添加结论汇总" buttons in the surface's coordinates, mapped through the canvas's transform; none
// while the item is not laid out or stands outside the surface's view. And the entries of the
// toolbar's open menu.

#include "lib/rich_text/editor/document_item.h"
#include "lib/rich_text/editor/document_mirror.h"
#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"
#include "shared/solution_flow/canvas/flow_node_card.h"
#include "shared/solution_flow/canvas/step_summary_card.h"
#include "shared/solution_flow/solution_flow_canvas.h"

#include <QPoint>
#include <QUuid>

#include <optional>

namespace test_support {

inline std::optional<QPoint> onFlowSurface(const solution_flow::SolutionFlowCanvas *canvas,
                                           const QPointF &canvasPoint) {
    const QPoint point = canvas->transform().map(canvasPoint).toPoint();
    if (!canvas->surface()->rect().contains(point))
        return std::nullopt;
    return point;
}

inline std::optional<QPoint> flowCardPoint(const solution_flow::SolutionFlowCanvas *canvas,
                                           const QUuid &segmentId) {
    const auto *card = canvas->cardFor(segmentId);
    if (!card)
        return std::nullopt;
    return onFlowSurface(canvas, card->bodyRect().center());
}

// The centre of the embed at `offset` in a field of a segment's card.
inline std::optional<QPoint> flowEmbedPoint(const solution_flow::SolutionFlowCanvas *canvas,
                                            const QUuid &segmentId,
                                            solution_flow::NarrativeField field, qsizetype offset) {
    const auto *card = canvas->cardFor(segmentId);
    if (!card || !card->body())
        return std::nullopt;
    const auto area = card->body()->areaRect(field);
    rich_text::DocumentItem *item = card->body()->area(field);
    if (!area || !item)
        return std::nullopt;
    const auto *embed = item->mirror().embedAt(offset);
    if (!embed)
        return std::nullopt;
    return onFlowSurface(canvas, item->embedRect(embed).center() + area->topLeft() +
                                     card->bodyRect().topLeft());
}

inline std::optional<QPoint> flowSummaryPoint(const solution_flow::SolutionFlowCanvas *canvas,
                                              const QString &stepKey) {
    const auto *card = canvas->summaryCardFor(stepKey);
    if (!card)
        return std::nullopt;
    return onFlowSurface(canvas, card->rect().center());
}

inline std::optional<QPoint> flowAddSummaryPoint(const solution_flow::SolutionFlowCanvas *canvas,
                                                 const QString &stepKey) {
    const auto rect = canvas->addSummaryButtonRect(stepKey);
    if (!rect)
        return std::nullopt;
    return onFlowSurface(canvas, rect->center());
}

// The visible entry of the toolbar's open menu; none without an open menu.
inline ui::Button *flowMenuEntry(const solution_flow::SolutionFlowCanvas *canvas,
                                 const QString &text) {
    if (!canvas->toolbar() || !canvas->toolbar()->openMenu())
        return nullptr;
    for (auto *button : canvas->toolbar()->openMenu()->findChildren<ui::Button *>())
        if (button->text() == text && button->isVisible())
            return button;
    return nullptr;
}

}  // namespace test_support
