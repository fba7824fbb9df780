#include "shared/solution_flow/proposition_embed.h"

#include "lib/json/parse.h"
#include "lib/json/scanner.h"
#include "lib/rich_text/title_delta.h"
#include "lib/ui/icons.h"
#include "lib/ui/theme.h"
#include "protocol/features/spectrum/development/development.h"
#include "services/node_editing/solution_flow/proposition_text.h"
#include "services/node_editing/solution_flow/proposition_tracker.h"
#include "shared/mindmap/views/title_delta_renderer.h"
#include "shared/rich_content/embeds/painted_embed_theme.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <nlohmann/json.hpp>

namespace solution_flow {

namespace {

constexpr qreal kChipMarginY = 4;
constexpr qreal kChipPaddingX = 10;
constexpr qreal kChipPaddingY = 6;
constexpr qreal kChipIconSize = 14;
constexpr qreal kChipIconGap = 6;
constexpr qreal kChipRadius = 6;
constexpr int kChipTextPixels = 13;
constexpr int kChipMaxLines = 3;

// A member written as text: a text as it is, any other value but null as its JSON.
std::optional<QString> propositionMember(const delta::Json &object, const char *key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return std::nullopt;
    if (found->is_string())
        return QString::fromStdString(found->get<std::string>());
    return QString::fromStdString(found->dump());
}

// Where a member of interest stands in a payload's text: absent (or null, which reads the same),
// or a string at a quote.
struct PayloadMember {
    const char *quote = nullptr;
};

struct PayloadReading {
    PayloadMember id;
    PayloadMember plainText;
    PayloadMember text;
    PayloadMember contentDelta;
};

// The members of interest of a payload that is one JSON object whose "id", "plainText", "text"
// and "contentDelta" are strings or null (each the last of its spellings, as in the parser),
// checked whole; the other members are passed over, and no string is decoded. None for
// anything else (malformed text, another kind of value, a member of interest of another kind,
// a number, deep nesting): the full parse answers those.
std::optional<PayloadReading> readPropositionPayload(std::string_view payload) {
    try {
        json::Scanner in(payload);
        in.skipByteOrderMark();
        in.skipSpace();
        if (!in.skipIf('{'))
            return std::nullopt;
        PayloadReading reading;
        bool plain = true;
        const auto passOver = [&] {
            // A number may read otherwise in the parser (beyond a double), and nesting has a
            // bound there: the full parse judges both.
            const std::size_t depth =
                in.skipValue([&](const json::Scanner::Number &) { plain = false; });
            if (depth + 1 > json::maxNesting)
                plain = false;
        };
        in.skipSpace();
        if (!in.skipIf('}')) {
            for (;;) {
                in.skipSpace();
                const std::string_view key = in.readBytes();
                PayloadMember *member = key == "id"             ? &reading.id
                                        : key == "plainText"    ? &reading.plainText
                                        : key == "text"         ? &reading.text
                                        : key == "contentDelta" ? &reading.contentDelta
                                                                : nullptr;
                in.skipSpace();
                if (!in.skipIf(':'))
                    return std::nullopt;
                in.skipSpace();
                if (!member) {
                    passOver();
                } else if (in.peek() == '"') {
                    member->quote = in.cursor();
                    in.skipString();
                } else if (in.skipLiteral("null")) {
                    member->quote = nullptr;
                } else {
                    return std::nullopt;
                }
                if (!plain)
                    return std::nullopt;
                in.skipSpace();
                if (in.skipIf('}'))
                    break;
                if (!in.skipIf(','))
                    return std::nullopt;
            }
        }
        in.skipSpace();
        if (!in.atEnd())
            return std::nullopt;
        return reading;
    } catch (const json::SyntaxError &) {
        return std::nullopt;
    }
}

// A member's string, as the parser and QString::fromStdString read it: a leading U+FEFF goes
// as a byte-order mark would.
std::optional<QString> payloadText(std::string_view payload, const PayloadMember &member) {
    if (!member.quote)
        return std::nullopt;
    json::Scanner in(payload.substr(std::size_t(member.quote - payload.data())));
    QString text = in.readString();
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

// The chips' texts laid out once per wording, font and width for every chip: a view's
// documents are measured and their chips made again and again, and a flow cites the same few
// propositions throughout.
QHash<QString, mindmap::TitleLayout> &chipTextLayouts() {
    static QHash<QString, mindmap::TitleLayout> laidOut;
    static const bool cleared = [] {
        // Their fonts must go before the application's font engines do.
        qAddPostRoutine([] { chipTextLayouts().clear(); });
        return true;
    }();
    (void)cleared;
    return laidOut;
}

mindmap::TitleLayout chipTextLayout(const QString &wording,
                                    const std::vector<rich_text::TitleRun> &runs, const QFont &font,
                                    qreal width) {
    auto &laidOut = chipTextLayouts();
    const QString key = wording + QLatin1Char('\x1f') + font.key() + QLatin1Char('\x1f') +
                        QString::number(width, 'g', 17);
    const auto found = laidOut.constFind(key);
    if (found != laidOut.cend())
        return *found;
    if (laidOut.size() >= 256)
        laidOut.clear();
    return *laidOut.insert(key, mindmap::layoutTitle(runs, font, width, kChipMaxLines,
                                                     mindmap::TitleOverflow::ellipsis));
}

class PropositionChipView : public rich_text::EmbedView {
public:
    PropositionChipView(const PropositionEmbedBuilder &builder,
                        std::shared_ptr<node_editing::PropositionTracker> tracker,
                        const rich_text::EmbedContext &context)
        : builder_(builder)
        , tracker_(std::move(tracker))
        , context_(context)
        , cited_(builder.citedBy(context.node->value())) {
        if (tracker_) {
            // Every chip of the view follows the one tracker; the active weight is wider.
            listener_ =
                tracker_->addListener([relayout = context_.relayout, repaint = context_.repaint] {
                    if (relayout)
                        relayout();
                    else if (repaint)
                        repaint();
                });
        }
    }
    ~PropositionChipView() override {
        if (tracker_)
            tracker_->removeListener(listener_);
    }

    QSizeF size(qreal lineWidth) override {
        const mindmap::TitleLayout &layout = textLayout(lineWidth);
        const qreal width = textWidth(layout) + 2 * kChipPaddingX + kChipIconSize + kChipIconGap;
        const qreal height =
            std::max(layout.height(), kChipIconSize) + 2 * kChipPaddingY + 2 * kChipMarginY;
        return {std::min(width, std::max<qreal>(lineWidth, 1)), height};
    }

    // The first line of the wording sits on the text's baseline.
    qreal descent() const override {
        return kChipMarginY + kChipPaddingY + QFontMetricsF(textFont()).descent();
    }

    void paint(QPainter &painter, const QRectF &rect) override {
        const ui::Theme &theme = rich_content::paintedEmbedTheme(painter, context_.editor);
        const bool active = builder_.isActive(cited_.id);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = rect.adjusted(0.5, kChipMarginY + 0.5, -0.5, -kChipMarginY - 0.5);
        QColor fill = theme.primary;
        fill.setAlphaF(active ? 0.18f : 0.06f);
        QColor border = theme.primary;
        if (!active)
            border.setAlphaF(0.3f);
        QPainterPath shape;
        shape.addRoundedRect(box, kChipRadius, kChipRadius);
        painter.fillPath(shape, fill);
        painter.setPen(QPen(border, active ? 2 : 1));
        painter.drawPath(shape);

        const qreal innerWidth =
            std::max<qreal>(rect.width() - 2 * kChipPaddingX - kChipIconSize - kChipIconGap, 1);
        const mindmap::TitleLayout &layout =
            textLayout(innerWidth + 2 * kChipPaddingX + kChipIconSize + kChipIconGap);
        const qreal x = box.left() + kChipPaddingX;
        ui::paintIcon(painter, active ? ui::IconKind::lightbulbFilled : ui::IconKind::lightbulb,
                      QRectF(x, box.center().y() - kChipIconSize / 2, kChipIconSize, kChipIconSize),
                      theme.primary);
        const QColor ink = cited_.start.isEmpty() ? theme.mutedForeground
                           : active               ? theme.primary
                                                  : theme.foreground;
        const QPointF topLeft(x + kChipIconSize + kChipIconGap,
                              box.center().y() - layout.height() / 2);
        mindmap::paintTitle(painter, layout, topLeft, ink);
        painter.restore();
    }

    bool isTappable() const override { return true; }
    void tap(const QPointF &) override { builder_.activate(cited_.id); }
    void setHovered(bool) override {}

private:
    QFont textFont() const {
        QFont font = context_.font;
        font.setPixelSize(kChipTextPixels);
        const bool active = builder_.isActive(cited_.id);
        font.setWeight(active ? QFont::DemiBold : QFont::Normal);
        font.setItalic(cited_.start.isEmpty());
        return font;
    }

    std::vector<rich_text::TitleRun> runs() const {
        if (cited_.start.isEmpty())
            return {rich_text::TitleRun{.text = QStringLiteral("（未知命题）")}};
        if (rich_text::isTitleDelta(cited_.start))
            return rich_text::titleRuns(cited_.start);
        // Plain wording is drawn as it is.
        return {rich_text::TitleRun{.text = cited_.start}};
    }

    // The wording wrapped within what the line leaves beside the icon, on a few lines at most:
    // a narrow line wraps even a start into many. The editor asks for it at each measure and
    // paint: it is laid out once for a width and a weight.
    const mindmap::TitleLayout &textLayout(qreal lineWidth) const {
        const qreal available =
            std::max<qreal>(lineWidth - 2 * kChipPaddingX - kChipIconSize - kChipIconGap, 1);
        const QFont font = textFont();
        if (!laidOut_ || laidOutWidth_ != available || laidOutFont_ != font) {
            laidOut_ = chipTextLayout(cited_.start, runs(), font, available);
            laidOutWidth_ = available;
            laidOutFont_ = font;
        }
        return *laidOut_;
    }

    static qreal textWidth(const mindmap::TitleLayout &layout) {
        return std::min(layout.contentWidth(), layout.width);
    }

    const PropositionEmbedBuilder &builder_;
    std::shared_ptr<node_editing::PropositionTracker> tracker_;
    rich_text::EmbedContext context_;
    PropositionEmbedBuilder::Cited cited_;
    int listener_ = -1;
    mutable std::optional<mindmap::TitleLayout> laidOut_;
    mutable qreal laidOutWidth_ = -1;
    mutable QFont laidOutFont_;
};

}  // namespace

// ---- payload

delta::Json
PropositionBlockEmbed::fromProposition(const protocol::SolutionProposition &proposition) {
    const std::string plain = node_editing::propositionToPlainText(proposition).toStdString();
    delta::Json payload = delta::Json::object();
    payload["id"] = proposition.id.toString(QUuid::WithoutBraces).toStdString();
    payload["plainText"] = plain;
    payload["text"] = plain;
    if (proposition.contentDelta)
        payload["contentDelta"] = proposition.contentDelta->toStdString();
    else
        payload["contentDelta"] = nullptr;
    return delta::Json{{type, payload.dump()}};
}

PropositionBlockEmbed PropositionBlockEmbed::fromValue(const rich_text::EmbedValue &value) {
    if (value.data.is_string())
        return {QString::fromStdString(value.data.get<std::string>())};
    if (value.data.is_object())
        return {QString::fromStdString(value.data.dump())};
    return {};
}

delta::Json PropositionBlockEmbed::propData() const {
    if (data.isEmpty())
        return delta::Json::object();
    std::optional<delta::Json> parsed = json::parseOrNone(data.toStdString());
    return parsed && parsed->is_object() ? std::move(*parsed) : delta::Json::object();
}

QString PropositionBlockEmbed::propositionId() const {
    return members().id;
}

QString PropositionBlockEmbed::propositionText() const {
    return members().text;
}

std::optional<QString> PropositionBlockEmbed::propositionContentDelta() const {
    return members().contentDelta;
}

PropositionBlockEmbed::Members PropositionBlockEmbed::members() const {
    const delta::Json json = propData();
    Members members;
    members.id = propositionMember(json, "id").value_or(QString());
    if (auto plain = propositionMember(json, "plainText"))
        members.text = std::move(*plain);
    else
        members.text = propositionMember(json, "text").value_or(QString());
    if (auto delta = propositionMember(json, "contentDelta"); delta && !delta->trimmed().isEmpty())
        members.contentDelta = std::move(delta);
    return members;
}

PropositionBlockEmbed::Members PropositionBlockEmbed::membersOf(const rich_text::EmbedValue &value,
                                                                Texts texts) {
    if (!value.data.is_string())
        return fromValue(value).members();
    const std::string &payload = value.data.get_ref<const std::string &>();
    const std::optional<PayloadReading> reading = readPropositionPayload(payload);
    if (!reading)
        return fromValue(value).members();
    Members members;
    members.id = payloadText(payload, reading->id).value_or(QString());
    if (texts == Texts::skipped)
        return members;
    if (auto plain = payloadText(payload, reading->plainText))
        members.text = std::move(*plain);
    else
        members.text = payloadText(payload, reading->text).value_or(QString());
    if (auto delta = payloadText(payload, reading->contentDelta);
        delta && !delta->trimmed().isEmpty())
        members.contentDelta = std::move(delta);
    return members;
}

// ---- builder

PropositionEmbedBuilder::PropositionEmbedBuilder(
    std::shared_ptr<node_editing::PropositionTracker> tracker,
    std::shared_ptr<const protocol::SolutionFlow> flow, std::optional<QSet<QUuid>> segmentIds)
    : tracker_(std::move(tracker))
    , flow_(std::move(flow))
    , segmentIds_(std::move(segmentIds)) {}

const protocol::SolutionProposition *
PropositionEmbedBuilder::resolveLedgerProposition(const QString &id) const {
    if (!flow_ || !flow_->propositionLedger || flow_->propositionLedger->isEmpty() || id.isEmpty())
        return nullptr;
    for (const auto &proposition : *flow_->propositionLedger)
        if (proposition && proposition->id.toString(QUuid::WithoutBraces) == id)
            return proposition.get();
    return nullptr;
}

QString PropositionEmbedBuilder::wordingOf(const PropositionBlockEmbed &embed) const {
    return wordingOf(embed.members());
}

QString PropositionEmbedBuilder::wordingOf(const PropositionBlockEmbed::Members &members) const {
    std::optional<QString> wording;
    if (const auto *proposition = resolveLedgerProposition(members.id))
        wording = node_editing::propositionToRenderableTitle(*proposition);
    else
        wording = members.contentDelta;
    return wording.value_or(members.text);
}

const PropositionEmbedBuilder::Cited &
PropositionEmbedBuilder::citedBy(const rich_text::EmbedValue &value) const {
    // A view's chips are measured and made again and again, each over data that carries the
    // wording three times: each reading is kept, by the data as stored, while the builder lives
    // (its flow and ledger stay the same), a few hundred at most.
    std::string dumped;
    if (!value.data.is_string())
        dumped = value.data.dump();
    const std::string &key =
        value.data.is_string() ? value.data.get_ref<const std::string &>() : dumped;
    const auto found = cited_.find(key);
    if (found != cited_.end())
        return found->second;
    if (cited_.size() >= 256)
        cited_.clear();
    // Most citations cite a proposition of the ledger, whose wording is the one shown: the
    // wording the citation carries is read only when the ledger has none.
    PropositionBlockEmbed::Members members =
        PropositionBlockEmbed::membersOf(value, PropositionBlockEmbed::Texts::skipped);
    if (!resolveLedgerProposition(members.id))
        members = PropositionBlockEmbed::membersOf(value);
    Cited cited{members.id, node_editing::propositionStartOf(wordingOf(members)).title};
    return cited_.emplace(key, std::move(cited)).first->second;
}

bool PropositionEmbedBuilder::isActive(const PropositionBlockEmbed &embed) const {
    return isActive(embed.propositionId());
}

bool PropositionEmbedBuilder::isActive(const QString &id) const {
    return tracker_ && !id.isEmpty() && tracker_->activePropositionId() == id;
}

void PropositionEmbedBuilder::activate(const PropositionBlockEmbed &embed) const {
    activate(embed.propositionId());
}

void PropositionEmbedBuilder::activate(const QString &id) const {
    if (!tracker_ || !flow_ || id.isEmpty())
        return;
    if (segmentIds_)
        tracker_->activateScoped(id, *flow_, *segmentIds_);
    else
        tracker_->activate(id, *flow_);
}

std::unique_ptr<rich_text::EmbedView>
PropositionEmbedBuilder::build(const rich_text::EmbedContext &context) const {
    return std::make_unique<PropositionChipView>(*this, tracker_, context);
}

}  // namespace solution_flow
