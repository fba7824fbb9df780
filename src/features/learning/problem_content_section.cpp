/*
 * Shows a problem's statement behind a fold button, and turns the press of a node chip into a
 * drill-down on the learning page's notifier. The section keeps one body widget, which rebuild
 * throws away and makes anew as a spinner, a failure box or a titled box with the toggle. Inside
 * the titled box showStatement creates or deletes the statement view to match expanded_, so a
 * folded section holds no statement view at all. That view gets the handler from
 * drillDownNodeTapHandler, which looks up its notifier only at the press.
 */
#include "features/learning/problem_content_section.h"

#include "features/learning/widget_learning_view_context.h"
#include "lib/state/state.h"
#include "lib/ui/buttons.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/progress.h"
#include "lib/ui/section_label.h"
#include "lib/ui/theme.h"
#include "protocol/features/learning/learning.h"
#include "services/learner/learning_page_notifier.h"
#include "shared/node_content/viewer/quill_content_view.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace learning {

namespace {

// A box with the theme's border, rounded or square.
class BorderedBox : public QWidget {
public:
    BorderedBox(bool rounded, QWidget *parent)
        : QWidget(parent)
        , rounded_(rounded) {}

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(ui::themeOf(this).border, 1));
        painter.setBrush(Qt::NoBrush);
        // A pen one unit wide is centred on its path, so the half-unit inset keeps the whole
        // stroke inside the widget: at width 100 the frame runs from 0.5 to 99.5 and the stroke
        // covers 0 to 100.
        const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const qreal radius = rounded_ ? ui::metrics::radius : 0;
        painter.drawRoundedRect(frame, radius, radius);
    }

private:
    bool rounded_;
};

}  // namespace

node_content::NodeTapHandler drillDownNodeTapHandler() {
    return [](const QString &token, QWidget *pressed) {
        if (!pressed)
            return;
        std::shared_ptr<state::Container> container;
        try {
            // A chip outside a provider scope makes this throw; the press then does nothing.
            container = state::Container::of(pressed);
        } catch (const std::exception &) {
            return;
        }
        learner::LearningPageNotifier &notifier =
            container->notifier(learner::learningPageProvider);
        // The chip may be deleted while the drill-down runs, so the application object, not the
        // chip, is the receiver of its completion.
        auto context = std::make_shared<WidgetLearningViewContext>(pressed);
        // The notifier reports its own failures; the chip has nothing to add.
        QCoro::connect(notifier.drillDown(token, std::move(context)), QCoreApplication::instance(),
                       [] {});
    };
}

namespace detail {

ProblemContentSection::ProblemContentSection(ProblemContentPtr problemContent, bool isLoading,
                                             QWidget *parent)
    : QWidget(parent)
    , problemContent_(std::move(problemContent))
    , isLoading_(isLoading) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (problemContent_)
        shownToken_ = problemContent_->problemToken;
    rebuild();
}

void ProblemContentSection::setContent(ProblemContentPtr problemContent, bool isLoading) {
    // The token must be read before the pointer is moved into the member below.
    const std::optional<QString> token =
        problemContent ? std::optional<QString>(problemContent->problemToken) : std::nullopt;
    if (token != shownToken_)
        expanded_ = false;
    shownToken_ = token;
    problemContent_ = std::move(problemContent);
    isLoading_ = isLoading;
    rebuild();
}

void ProblemContentSection::rebuild() {
    // Deleting the body takes its children along, and the QPointers to the toggle, box and
    // statement turn null by themselves. showStatement relies on this: a stale statement_ would
    // make it return early and leave an expanded section blank.
    delete body_.data();
    auto *body = new QWidget(this);
    body_ = body;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(ui::space::xs);
    layout()->addWidget(body);
    if (!problemContent_) {
        if (isLoading_) {
            column->addWidget(new ui::CircularProgress(32, body), 0, Qt::AlignCenter);
            return;
        }
        auto *box = new BorderedBox(false, body);
        auto *inner = new QVBoxLayout(box);
        inner->setContentsMargins(ui::space::md, ui::space::md, ui::space::md, ui::space::md);
        inner->addWidget(ui::plainLabel(QStringLiteral("题目内容加载失败"), box));
        column->addWidget(box);
        return;
    }
    column->addWidget(ui::sectionLabel(QStringLiteral("题目内容"), body));
    auto *box = new BorderedBox(true, body);
    box_ = box;
    auto *inner = new QVBoxLayout(box);
    inner->setContentsMargins(ui::space::md, ui::space::sm, ui::space::md, ui::space::md);
    toggle_ = new ui::Button(QString(), ui::ButtonVariant::outline, box);
    inner->addWidget(toggle_, 0, Qt::AlignRight);
    // The click changes only the statement and does not rebuild, which would delete the button
    // inside its own signal.
    connect(toggle_, &QAbstractButton::clicked, this, [this] {
        expanded_ = !expanded_;
        showStatement();
    });
    column->addWidget(box);
    // expanded_ outlives the rebuild, so a statement that was open is created again here.
    showStatement();
}

void ProblemContentSection::showStatement() {
    if (!toggle_ || !box_)
        return;
    toggle_->setText(expanded_ ? QStringLiteral("收起题干") : QStringLiteral("展开题干"));
    if (!expanded_) {
        delete statement_.data();
        return;
    }
    if (statement_)
        return;
    statement_ = new node_content::QuillContentView(problemContent_->contentDelta,
                                                    drillDownNodeTapHandler(), box_);
    box_->layout()->addWidget(statement_);
}

}  // namespace detail

}  // namespace learning
