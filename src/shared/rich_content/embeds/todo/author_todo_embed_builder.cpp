/*
 * Reads a to-do mark's payload into a few fields and draws them as an inline chip, or as nothing
 * when the signed-in user may not see the mark. The builder holds the state container weakly and
 * hands each view a strong pointer. The view listens to the user and to the type catalog,
 * refreshes its cached name, icon, colour and visibility, and then asks for a new layout.
 * Measuring, painting and tapping read that cached state, and plain-text copying applies the same
 * visibility test.
 */
#include "shared/rich_content/embeds/todo/author_todo_embed_builder.h"

#include "lib/rich_text/controller.h"
#include "lib/ui/icons.h"
#include "lib/ui/paint_helpers.h"
#include "lib/ui/theme.h"
#include "protocol/features/user/user.h"
#include "services/core/app_log.h"
#include "services/session/providers/session_providers.h"
#include "shared/rich_content/embeds/painted_embed_theme.h"
#include "shared/rich_content/embeds/todo/author_todo_types.h"
#include "shared/rich_content/embeds/todo/author_todo_utils.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cmath>

namespace rich_content {
namespace {

constexpr qreal outerMargin = 4;
constexpr qreal paddingX = 6;
constexpr qreal paddingY = 2;
constexpr qreal iconSize = 14;
constexpr qreal iconGap = 4;
constexpr qreal radius = 4;

// A mark as its chip reads it.
struct ChipMark {
    QString content;
    bool isResolved = false;
    std::int64_t typeId = 0;
    std::optional<std::int64_t> authorId;
};

// Reads each field on its own, so one missing or malformed value falls back to its default without
// losing the others. A payload that can't be read at all gives an empty, unresolved mark of type 0
// with no author.
ChipMark readChipMark(const rich_text::EmbedValue &value) {
    ChipMark mark;
    const std::optional<Json> payload = readTodoObject(value.data);
    if (!payload)
        return mark;
    if (const auto content = payload->find("content");
        content != payload->end() && content->is_string())
        mark.content = QString::fromStdString(content->get<std::string>());
    if (const auto resolved = payload->find("is_resolved"); resolved != payload->end())
        mark.isResolved = readTodoBoolean(*resolved).value_or(false);
    if (const auto type = payload->find("type_id"); type != payload->end())
        mark.typeId = readTodoInteger(*type).value_or(0);
    if (const auto author = payload->find("author_id"); author != payload->end())
        mark.authorId = readTodoInteger(*author);
    return mark;
}

// Whether the signed-in author sees the mark.
bool visibleTo(const std::optional<std::int64_t> &viewer, const ChipMark &mark) {
    // A mark with no readable author id shows to any signed-in user. For viewer 5, a mark of
    // author 5 shows and one of author 6 does not.
    return viewer && (!mark.authorId || *mark.authorId == *viewer);
}

QFont sized(const QFont &base, int pixels, int weight) {
    QFont font = base;
    font.setPixelSize(pixels);
    font.setWeight(QFont::Weight(weight));
    return font;
}

void runTap(const TodoTap &onTap, QWidget *context, rich_text::Controller *controller,
            const rich_text::EmbedNode *node) {
    // The lambda captures nothing because the tap may still be suspended when runTap returns:
    // parameters are copied into the coroutine's frame, while captures would go with the local
    // `run`. The node stays a bare pointer, so a tap has to read it before it first suspends.
    auto run = [](TodoTap tap, QPointer<QWidget> widget, QPointer<rich_text::Controller> target,
                  const rich_text::EmbedNode *tapped) -> QCoro::Task<void> {
        try {
            co_await tap(widget.data(), target.data(), tapped);
        } catch (const std::exception &error) {
            app::logLine(QStringLiteral("[author_todo] tap failed: ") +
                         QString::fromUtf8(error.what()));
        }
    };
    QObject *owner = context ? static_cast<QObject *>(context) : controller;
    QCoro::connect(
        run(onTap, QPointer<QWidget>(context), QPointer<rich_text::Controller>(controller), node),
        owner, [] {});
}

class AuthorTodoChipView : public rich_text::EmbedView {
public:
    AuthorTodoChipView(const rich_text::EmbedContext &context,
                       std::shared_ptr<state::Container> container, TodoTap onTap)
        : context_(context)
        , container_(std::move(container))
        , onTap_(std::move(onTap))
        , mark_(readChipMark(context.node->value())) {
        if (container_) {
            // A sign-in, a sign-out or a reloaded catalog changes what the chip shows. The
            // relayout may rebuild the editor's views, this one among them, and the container is
            // still telling its listeners: it waits for the current event to end.
            const auto changed = [this, alive = std::weak_ptr<bool>(alive_)](const auto *,
                                                                             const auto &) {
                QTimer::singleShot(0, context_.editor, [this, alive] {
                    // The timer is tied to the editor, which can outlive this view, so the weak
                    // flag tells whether the view was destroyed while the call was queued.
                    if (alive.expired())
                        return;
                    refresh();
                    if (context_.relayout)
                        context_.relayout();
                });
            };
            userSubscription_ = container_->listen(app::userStateProvider, changed);
            catalogSubscription_ = container_->listen(authorTodoTypeCatalogProvider, changed);
        }
        refresh();
    }

    // Hidden marks measure as zero, in step with paint, which returns early. The outer margin
    // widens the chip sideways only: a chip 91 wide takes 99.
    QSizeF size(qreal) override {
        if (!visible_)
            return {0, 0};
        return {chipWidth() + 2 * outerMargin, chipHeight()};
    }
    // The distance from the text baseline to the chip's bottom. paint derives its baseline from
    // the same two terms, so both must change together or the chip's text leaves the line's
    // baseline.
    qreal descent() const override {
        if (!visible_)
            return 0;
        return QFontMetricsF(contentFont()).descent() + paddingY;
    }

    void paint(QPainter &painter, const QRectF &rect) override {
        if (!visible_)
            return;
        const ui::Theme &theme = paintedEmbedTheme(painter, context_.editor);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF chip(rect.left() + outerMargin, rect.top(), chipWidth(), chipHeight());
        const QColor typeColor = colorForTodoTypeHex(typeColorHex_, theme.primary);
        QColor ground = typeColor;
        QColor border = typeColor;
        QColor ink = typeColor;
        if (mark_.isResolved) {
            ground = theme.muted;
            border = theme.border;
            ink = theme.mutedForeground;
        } else {
            ground.setAlphaF(0.12f);
            border.setAlphaF(0.35f);
        }
        if (hovered_ && tappable())
            ground = ground.darker(110);
        painter.setPen(QPen(border, 1));
        painter.setBrush(ground);
        painter.drawRoundedRect(chip.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);

        // From here the drawing order repeats the sum in chipWidth: padding, icon, gap, the label
        // while unresolved, then the content. A change to one needs the same change in the other,
        // or text runs past the border.
        qreal x = chip.left() + paddingX;
        const qreal baseline = chip.bottom() - paddingY - QFontMetricsF(contentFont()).descent();
        ui::paintIcon(painter, mark_.isResolved ? ui::IconKind::checkCircle : typeIcon_,
                      QRectF(x, chip.center().y() - iconSize / 2, iconSize, iconSize), ink);
        x += iconSize + iconGap;
        if (!mark_.isResolved) {
            painter.setFont(nameFont());
            painter.setPen(ink);
            painter.drawText(QPointF(x, baseline), nameLabel());
            x += QFontMetricsF(nameFont()).horizontalAdvance(nameLabel());
        }
        QFont font = contentFont();
        font.setStrikeOut(mark_.isResolved);
        painter.setFont(font);
        painter.setPen(ink);
        painter.drawText(QPointF(x, baseline), shownContent());
        painter.restore();
    }

    bool isTappable() const override { return tappable(); }
    void tap(const QPointF &) override {
        if (tappable())
            runTap(onTap_, context_.editor, context_.controller, context_.node);
    }
    void setHovered(bool hovered) override { hovered_ = hovered; }

private:
    bool tappable() const { return visible_ && onTap_ && !context_.readOnly; }

    void refresh() {
        std::optional<std::int64_t> viewer;
        // Without a container the viewer stays empty, so visibleTo hides the mark and this default
        // list only gives the cached fields a value.
        AuthorTodoTypes types{defaultAuthorTodoType()};
        if (container_) {
            viewer = currentTodoAuthorHash(*container_);
            types = authorTodoTypesOf(container_->read(authorTodoTypeCatalogProvider));
        }
        visible_ = visibleTo(viewer, mark_);
        const AuthorTodoTypeOption &type = resolveAuthorTodoTypeById(types, mark_.typeId);
        typeName_ = type.name;
        typeIcon_ = iconDataForTodoTypeKey(type.iconKey);
        typeColorHex_ = type.colorHex;
    }

    QFont contentFont() const { return sized(context_.font, 14, QFont::Normal); }
    QFont nameFont() const { return sized(context_.font, 12, 600); }
    QString nameLabel() const { return typeName_ + QStringLiteral(": "); }
    QString shownContent() const {
        return mark_.content.isEmpty() ? QStringLiteral("TODO") : mark_.content;
    }
    qreal chipWidth() const {
        // A resolved mark whose content measures 60.3 gives 12 + 14 + 4 + 60.3 = 90.3, rounded up
        // to 91. The type name adds to it only while the mark is unresolved.
        qreal width = 2 * paddingX + iconSize + iconGap +
                      QFontMetricsF(contentFont()).horizontalAdvance(shownContent());
        if (!mark_.isResolved)
            width += QFontMetricsF(nameFont()).horizontalAdvance(nameLabel());
        return std::ceil(width);
    }
    qreal chipHeight() const {
        // The icon sets the least height: text 16.4 high gives 16.4 + 4 = 20.4, rounded up to 21,
        // while text lower than 14 gives 18.
        return std::ceil(std::max(iconSize, QFontMetricsF(contentFont()).height()) + 2 * paddingY);
    }

    // Handed out only as a weak pointer, so it expires with the view.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    rich_text::EmbedContext context_;
    std::shared_ptr<state::Container> container_;
    TodoTap onTap_;
    ChipMark mark_;
    state::Subscription userSubscription_;
    state::Subscription catalogSubscription_;
    bool visible_ = false;
    bool hovered_ = false;
    QString typeName_;
    ui::IconKind typeIcon_ = ui::IconKind::checklist;
    QString typeColorHex_;
};

}  // namespace

std::optional<std::int64_t> currentTodoAuthorHash(state::Container &container) {
    const app::UserValue &user = container.read(app::userStateProvider);
    if (!user.hasValue() || !*user.value())
        return std::nullopt;
    const std::optional<QUuid> &authorId = (*user.value())->authorId;
    if (!authorId || authorId->isNull())
        return std::nullopt;
    // The id's exact text feeds the hash, so another text form would no longer match the author
    // ids stored in existing marks.
    return todoAuthorIdHash(authorId->toString(QUuid::WithoutBraces));
}

AuthorTodoEmbedBuilder::AuthorTodoEmbedBuilder(std::weak_ptr<state::Container> container,
                                               TodoTap onTap)
    : container_(std::move(container))
    , onTap_(std::move(onTap)) {}

std::string AuthorTodoEmbedBuilder::key() const {
    return authorTodoType;
}

QString AuthorTodoEmbedBuilder::toPlainText(const rich_text::EmbedValue &value) const {
    std::optional<std::int64_t> viewer;
    if (const auto container = container_.lock())
        viewer = currentTodoAuthorHash(*container);
    if (!visibleTo(viewer, readChipMark(value)))
        return {};
    if (!value.data.is_string())
        return QStringLiteral("[TODO]");
    const std::optional<Json> payload = readTodoObject(value.data);
    if (!payload)
        return QStringLiteral("[TODO]");
    const auto content = payload->find("content");
    if (content == payload->end())
        return QStringLiteral("[TODO: ]");
    if (!content->is_string())
        return QStringLiteral("[TODO]");
    return QStringLiteral("[TODO: ") + QString::fromStdString(content->get<std::string>()) +
           QStringLiteral("]");
}

std::unique_ptr<rich_text::EmbedView>
AuthorTodoEmbedBuilder::build(const rich_text::EmbedContext &context) const {
    // The view keeps the container alive from here on. If it is already gone, the view gets null,
    // finds no viewer and stays hidden.
    return std::make_unique<AuthorTodoChipView>(context, container_.lock(), onTap_);
}

}  // namespace rich_content
