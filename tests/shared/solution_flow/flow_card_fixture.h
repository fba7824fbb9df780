/*
 * Builds the protocol objects and delta strings that card tests feed in, and stands in for the
 * canvas that would show the cards. A test fills card inputs from the segment and delta helpers,
 * passes them to the host's add, and sends Qt mouse or key events to the host, which maps
 * positions back to canvas coordinates and forwards them. Embeds report through one state object
 * shared by the builder and its views, so a test can count taps or change the size after the cards
 * are built. One transform serves painting and pointer input alike, which keeps what is drawn and
 * what is hit in agreement.
 */
#pragma once

// What the tests of the painted flow items share: segments and texts, a recording embed builder
// and a host widget that paints cards under a scale and hands them pointer and keys in canvas
// coordinates, as the flow canvas does.

#include "lib/rich_text/editor/embed_builder.h"
#include "lib/rich_text/math_payload.h"
#include "lib/ui/theme.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "shared/formulas/math_embed.h"
#include "shared/solution_flow/canvas/flow_node_card.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTransform>
#include <QWidget>

#include <nlohmann/json.hpp>

#include <memory>
#include <vector>

namespace flow_cards {

using SegmentPtr = std::shared_ptr<protocol::SolutionSegment>;

inline const ui::Theme lightTheme = ui::themeFor(ui::PaletteName::zinc, ui::Brightness::light);
inline const ui::Theme darkTheme = ui::themeFor(ui::PaletteName::zinc, ui::Brightness::dark);

// A title delta of text, then optionally a formula and more text.
inline QString deltaText(const QString &before, const QString &latex = {},
                         const QString &after = {}) {
    // Calling it with just "a" gives [{"insert":"a"},{"insert":"\n"}]. With a formula, its op sits
    // between these two, and any text after it shares the last insert with the newline.
    delta::Json ops = delta::Json::array();
    ops.push_back({{"insert", before.toStdString()}});
    if (!latex.isEmpty())
        ops.push_back({{"insert", rich_text::buildLegacySafeMathInsert(latex)}});
    // Written even when there is no trailing text, because a delta document has to end with a
    // newline.
    ops.push_back({{"insert", (after + QLatin1Char('\n')).toStdString()}});
    return QString::fromStdString(ops.dump());
}

// A delta whose middle insert is an embed of `type` with `data`.
inline QString deltaWithEmbed(const QString &before, const std::string &type,
                              const delta::Json &data) {
    // The data is encoded in layers: it is dumped to a string and stored under the type, that
    // object is dumped again as the value of "custom", and the op list is dumped last. A reader
    // has to parse once per layer, so dropping one dump changes the format.
    delta::Json inner = delta::Json::object();
    inner[type] = data.dump();
    delta::Json ops = delta::Json::array();
    ops.push_back({{"insert", before.toStdString()}});
    ops.push_back({{"insert", {{"custom", inner.dump()}}}});
    ops.push_back({{"insert", "\n"}});
    return QString::fromStdString(ops.dump());
}

// Empty arguments leave the fields untouched instead of storing an empty string, so a test can
// build a segment that has no derivation or output at all.
inline SegmentPtr logicalSegment(const QString &derivation = {}, const QString &output = {}) {
    auto segment = std::make_shared<protocol::SolutionSegment>();
    segment->type = protocol::SolutionSegmentType::logical;
    segment->role = protocol::SolutionSegmentRole::main;
    if (!derivation.isEmpty())
        segment->derivationDelta = derivation;
    if (!output.isEmpty())
        segment->outputDelta = output;
    return segment;
}

// Starts from an empty logical segment to inherit the main role, then overwrites the type.
// Derivation and output therefore stay unset.
inline SegmentPtr narrativeSegment(const QString &narrative = {}) {
    auto segment = logicalSegment();
    segment->type = protocol::SolutionSegmentType::narrative;
    if (!narrative.isEmpty())
        segment->narrativeDelta = narrative;
    return segment;
}

// Passing std::nullopt gives a claim that points at no node.
inline std::shared_ptr<protocol::SolutionMatchClaim> claimFor(std::optional<QUuid> target) {
    auto claim = std::make_shared<protocol::SolutionMatchClaim>();
    claim->targetSubtypeNodeId = target;
    return claim;
}

// Each call draws a new random id, so two nodes with the same title still count as different; a
// test that needs the id must read it from the returned node.
inline std::shared_ptr<protocol::ServerNode> childNode(const QString &title) {
    auto node = std::make_shared<protocol::ServerNode>();
    node->id = QUuid::createUuid();
    node->title = title;
    node->kind = protocol::ServerNodeKind::problem;
    return node;
}

inline std::shared_ptr<protocol::SolutionProposition> proposition(const QString &text,
                                                                  const QString &content = {}) {
    auto entry = std::make_shared<protocol::SolutionProposition>();
    entry->text = text;
    if (!content.isEmpty())
        entry->contentDelta = content;
    return entry;
}

// An embed that records taps, and whose size a test changes as a picture's does on arrival.
class RecordingEmbedBuilder : public rich_text::EmbedBuilder {
public:
    explicit RecordingEmbedBuilder(std::string key)
        : key_(std::move(key)) {}
    std::string key() const override { return key_; }
    QString toPlainText(const rich_text::EmbedValue &) const override {
        return QStringLiteral("[%1]").arg(QString::fromStdString(key_));
    }
    std::unique_ptr<rich_text::EmbedView>
    build(const rich_text::EmbedContext &context) const override;

    // Shared by the builder and every view it builds. Taps are therefore a total over all views,
    // and a size change reaches them all; relayouts gains one callback per build.
    struct State {
        int taps = 0;
        QSizeF size{40, 16};
        std::vector<std::function<void()>> relayouts;
    };
    // Held by shared pointer so that views keep the state alive by themselves, and a test can keep
    // a copy to read taps after handing the builder over.
    std::shared_ptr<State> state = std::make_shared<State>();

    // Every view takes the new size and lays its line out again.
    void resize(QSizeF size) const {
        // The size is stored before the callbacks run, since a new layout asks the views for their
        // size and would otherwise get the old one.
        state->size = size;
        for (const auto &relayout : state->relayouts)
            relayout();
    }

private:
    std::string key_;
};

class RecordingEmbedView : public rich_text::EmbedView {
public:
    explicit RecordingEmbedView(std::shared_ptr<RecordingEmbedBuilder::State> state)
        : state_(std::move(state)) {}
    // Ignores the width it is offered and reports the shared size, so a test knows the exact
    // dimensions: 40 by 16 until resize is called.
    QSizeF size(qreal) override { return state_->size; }
    void paint(QPainter &painter, const QRectF &rect) override {
        painter.fillRect(rect, QColor("#fbbf24"));
    }
    bool isTappable() const override { return true; }
    void tap(const QPointF &) override { ++state_->taps; }

private:
    std::shared_ptr<RecordingEmbedBuilder::State> state_;
};

// Defined after the view class because it needs the complete type. It saves the context's relayout
// callback, which is what lets a later resize reach this view's line.
inline std::unique_ptr<rich_text::EmbedView>
RecordingEmbedBuilder::build(const rich_text::EmbedContext &context) const {
    state->relayouts.push_back(context.relayout);
    return std::make_unique<RecordingEmbedView>(state);
}

inline rich_text::EmbedBuilders mathBuilders() {
    return formulas::ensureMathEmbedBuilder({});
}

// Paints its cards under pan and scale, and hands them events in canvas coordinates.
class FlowItemHost : public QWidget {
public:
    explicit FlowItemHost(double scale = 1.0, QWidget *parent = nullptr)
        : QWidget(parent)
        , scale_(scale) {
        // A plain QWidget accepts no keyboard focus by default, and keyPressEvent depends on
        // having it.
        setFocusPolicy(Qt::StrongFocus);
        resize(1200, 900);
    }

    // The returned reference stays valid as more cards are added, because the vector holds
    // pointers and growing it does not move the cards. The card is themed and laid out before
    // returning, so its geometry can be read without waiting for a paint.
    solution_flow::FlowNodeCard &add(solution_flow::FlowNodeCardInputs inputs) {
        cards_.push_back(std::make_unique<solution_flow::FlowNodeCard>(std::move(inputs), this));
        auto *card = cards_.back().get();
        QObject::connect(card, &solution_flow::FlowNodeCard::repaintNeeded, this,
                         [this] { update(); });
        card->setTheme(ui::themeOf(this));
        card->layout();
        return *card;
    }

    // Points are scaled first and then shifted by the pan, which stays in widget pixels: at scale
    // 2, canvas point (10, 20) lands at (32, 52).
    QTransform transform() const {
        QTransform transform;
        transform.translate(pan_.x(), pan_.y());
        transform.scale(scale_, scale_);
        return transform;
    }
    // A canvas point in widget coordinates, rounded as a pointer would land.
    QPoint toWidget(const QPointF &canvasPoint) const {
        // Rounding costs up to half a widget pixel per axis, which is a whole canvas unit at scale
        // 0.5, so aim well inside small targets.
        return transform().map(canvasPoint).toPoint();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        // Filled before the transform is set, so the background covers the whole widget and not a
        // shifted, scaled rectangle.
        painter.fillRect(rect(), ui::themeOf(this).background);
        painter.setTransform(transform());
        for (const auto &card : cards_)
            card->paint(painter);
    }
    // Needs a non-zero scale, since the transform has to be invertible.
    QPointF toCanvas(const QPointF &point) const { return transform().inverted().map(point); }
    void mousePressEvent(QMouseEvent *event) override {
        // Clears the grab first, so that moves after a press that hits no card don't go to the
        // previously grabbed one.
        grabbed_ = nullptr;
        // Walks the cards backwards because later ones are painted on top; where two overlap, the
        // upper one is asked first, and the first to accept the press gets the grab and the key
        // focus.
        for (auto it = cards_.rbegin(); it != cards_.rend(); ++it)
            if ((*it)->mousePress(toCanvas(event->position()), event->modifiers())) {
                grabbed_ = it->get();
                focused_ = grabbed_;
                break;
            }
        update();
    }
    void mouseMoveEvent(QMouseEvent *event) override {
        if (grabbed_)
            grabbed_->mouseMove(toCanvas(event->position()));
        update();
    }
    void mouseReleaseEvent(QMouseEvent *event) override {
        // Empties the grab before the card handles the release, so later moves are no longer
        // forwarded. The key focus stays with the card.
        if (auto *card = std::exchange(grabbed_, nullptr))
            card->mouseRelease(toCanvas(event->position()));
        update();
    }
    void keyPressEvent(QKeyEvent *event) override {
        // Keys the focused card declines, or that arrive before any card was pressed, get
        // QWidget's default handling, which lets them travel on to a parent.
        if (!focused_ || !focused_->keyPress(event))
            QWidget::keyPressEvent(event);
    }

private:
    using FlowNodeCard = solution_flow::FlowNodeCard;
    double scale_;
    QPointF pan_{12, 12};
    std::vector<std::unique_ptr<FlowNodeCard>> cards_;
    // Both pointers borrow from cards_, which only ever grows, so they cannot outlive their card
    // while the host exists.
    FlowNodeCard *grabbed_ = nullptr;
    FlowNodeCard *focused_ = nullptr;
};

}  // namespace flow_cards
