/*
 * Shows the password rules as ticks and can fold that list behind a toggle. The list's refresh()
 * reads the password state through its consumer and hands one flag to each item, whose box then
 * animates towards ticked or unticked. Folding runs separately: button and chevron both lead to
 * toggle(), setOpen() starts an animation, and apply() turns its progress into the chevron's angle
 * and the area's height. In both animations the target flag changes at once while the drawn
 * progress follows, so the two differ until it ends.
 */
#include "features/auth/widgets/password_rules.h"

#include "features/auth/password/auth_password_policy.h"
#include "features/auth/password/password_validation_provider.h"
#include "lib/state_widgets/consumer.h"
#include "lib/ui/buttons.h"
#include "lib/ui/icons.h"
#include "lib/ui/layout_builder.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/theme.h"

#include <QEasingCurve>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>
#include <functional>

namespace auth {
namespace {

// Blends each channel, alpha included, on a straight line: 0.2 to 0.6 at t = 0.5 gives 0.4. t must
// stay within 0..1 so that fromRgbF() gets valid channels.
QColor mix(const QColor &from, const QColor &to, double t) {
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * t),
                            float(from.greenF() + (to.greenF() - from.greenF()) * t),
                            float(from.blueF() + (to.blueF() - from.blueF()) * t),
                            float(from.alphaF() + (to.alphaF() - from.alphaF()) * t));
}

}  // namespace

// The box of a rule, painted like ui::CheckBox, its tick fading and filling in over 300 ms.
class PasswordRulesList::ValidationItem::Box : public QWidget {
public:
    explicit Box(QWidget *parent)
        : QWidget(parent)
        , animation_(new QVariantAnimation(this)) {
        setFixedSize(16, 16);
        animation_->setDuration(tickAnimationMs);
        animation_->setEasingCurve(QEasingCurve::InOutCubic);
        connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            progress_ = value.toDouble();
            update();
        });
    }

    void animateTo(bool checked) {
        const double target = checked ? 1.0 : 0.0;
        // Stopped before the comparison: if a tick has started but progress_ is still 0, unticking
        // finds it already at its target and returns, and an animation left running would carry on
        // to 1.
        animation_->stop();
        if (progress_ == target)
            return;
        animation_->setStartValue(progress_);
        animation_->setEndValue(target);
        animation_->start();
    }
    double progress() const { return progress_; }

protected:
    void paintEvent(QPaintEvent *) override {
        const ui::Theme &t = ui::themeOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset puts the 1 px border on whole pixels: the edge at 0.5 covers 0 to
        // 1, the one at 15.5 covers 15 to 16.
        const QRectF box(0.5, 0.5, 15, 15);
        painter.setPen(QPen(mix(t.mutedForeground, t.primary, progress_), 1));
        QColor fill = t.primary;
        fill.setAlphaF(float(progress_));
        painter.setBrush(fill);
        painter.drawRoundedRect(box, 4, 4);
        if (progress_ > 0) {
            painter.setOpacity(progress_);
            ui::paintIcon(painter, ui::IconKind::check, box.adjusted(2, 2, -2, -2),
                          t.primaryForeground);
        }
    }

private:
    QVariantAnimation *animation_;
    double progress_ = 0;
};

PasswordRulesList::ValidationItem::ValidationItem(const QString &text, QWidget *parent)
    : QWidget(parent)
    , box_(new Box(this))
    , label_(ui::plainLabel(text)) {
    // It only shows a rule's state: no focus, no clicks.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(text);
    QFont font = label_->font();
    font.setPixelSize(14);
    label_->setFont(font);
    ui::row({ui::Item(box_, 0, Qt::AlignVCenter), ui::Item(label_, 1)})
        .spacing(8)
        .margins(QMargins(0, 6, 0, 6))
        .layout(this);
}

// refresh() calls this for all six items each time, so an unchanged value must return early;
// otherwise animateTo() would restart a tick still under way with a fresh 300 ms.
void PasswordRulesList::ValidationItem::setChecked(bool checked) {
    if (checked == checked_)
        return;
    checked_ = checked;
    box_->animateTo(checked);
}

double PasswordRulesList::ValidationItem::tickProgress() const {
    return box_->progress();
}

QString PasswordRulesList::ValidationItem::text() const {
    return label_->text();
}

PasswordRulesList::PasswordRulesList(QWidget *parent)
    : QWidget(parent)
    , consumer_(std::make_unique<state::Consumer>(this, [this] { refresh(); })) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // No spacing here: each item carries 6 px above and below, so neighbouring rows stand 12 px
    // apart.
    layout->setSpacing(0);
    const auto &texts = authPasswordRuleTexts();
    // Items and texts pair up by index, and refresh() uses the same index for its flags, so the
    // three orders must match.
    for (std::size_t i = 0; i < items_.size(); ++i) {
        items_[i] = new ValidationItem(texts[i], this);
        layout->addWidget(items_[i]);
    }
}

// Defined here, where state::Consumer is complete; the header only declares it, and unique_ptr
// needs the full type to delete it.
PasswordRulesList::~PasswordRulesList() = default;

void PasswordRulesList::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // The provider scope is known once the list sits in its window.
    refresh();
}

void PasswordRulesList::refresh() {
    const PasswordState &s = consumer_->watch(passwordValidationProvider);
    const std::array<bool, 6> held{s.hasMinLength, s.hasUppercase,    s.hasLowercase,
                                   s.hasDigits,    s.hasSpecialChars, s.isAllAscii};
    for (std::size_t i = 0; i < items_.size(); ++i)
        items_[i]->setChecked(held[i]);
}

// The right-pointing chevron beside the toggle; it turns down as the rules open.
class CollapsiblePasswordRules::Chevron : public QWidget {
public:
    explicit Chevron(QWidget *parent)
        : QWidget(parent) {
        setFixedSize(20, 20);
    }
    void setAngle(double degrees) {
        angle_ = degrees;
        update();
    }
    std::function<void()> onClick;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // With the origin at the centre the icon turns about its own middle: angle 0 becomes a
        // rotation of -90 degrees, angle 90 becomes 0 and shows the icon as it is, pointing down.
        painter.translate(width() / 2.0, height() / 2.0);
        // chevronDown turned back a quarter turn points right.
        painter.rotate(angle_ - 90);
        ui::paintIcon(painter, ui::IconKind::chevronDown, QRectF(-10, -10, 20, 20),
                      ui::themeOf(this).mutedForeground);
    }
    // Acts on release, and only with the pointer still inside, so a press can be dropped by
    // dragging off the chevron.
    void mouseReleaseEvent(QMouseEvent *event) override {
        if (rect().contains(event->position().toPoint()) && onClick)
            onClick();
    }

private:
    double angle_ = 0;
};

const QString CollapsiblePasswordRules::toggleText = QStringLiteral("查看密码规则");

CollapsiblePasswordRules::CollapsiblePasswordRules(QWidget *parent)
    : QWidget(parent)
    , button_(new ui::Button(toggleText, ui::ButtonVariant::ghost))
    , chevron_(new Chevron(this))
    , area_(new QWidget(this))
    , list_(new PasswordRulesList(area_))
    , animation_(new QVariantAnimation(this)) {
    button_->setButtonSize(ui::ButtonSize::small);
    chevron_->setCursor(Qt::PointingHandCursor);
    chevron_->onClick = [this] { toggle(); };
    auto *areaLayout = new QVBoxLayout(area_);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    areaLayout->addWidget(list_);
    ui::column({ui::row({button_, chevron_, ui::Stretch{}}).spacing(0), area_})
        .spacing(0)
        .layout(this);

    animation_->setDuration(animationMs);
    animation_->setEasingCurve(QEasingCurve::InOutCubic);
    connect(animation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { apply(value.toDouble()); });
    connect(button_, &QAbstractButton::clicked, this, [this] { toggle(); });
    apply(0);
}

// A call during an animation turns it round from where it stands: closing at 0.4 runs from 0.4 to
// 0, over the full 300 ms.
void CollapsiblePasswordRules::setOpen(bool open) {
    if (open == open_)
        return;
    open_ = open;
    animation_->stop();
    animation_->setStartValue(progress_);
    animation_->setEndValue(open ? 1.0 : 0.0);
    animation_->start();
}

bool CollapsiblePasswordRules::isAnimating() const {
    return animation_->state() == QAbstractAnimation::Running;
}

void CollapsiblePasswordRules::apply(double progress) {
    progress_ = progress;
    chevron_->setAngle(progress * 90);
    // Closed, the list leaves the layout (and the tab order) altogether.
    area_->setVisible(progress > 0);
    // With a size hint of 168 px, progress 0.25 limits the area to 42 px; at 1 the limit is the
    // whole hint.
    area_->setMaximumHeight(int(std::lround(progress * list_->sizeHint().height())));
}

}  // namespace auth
