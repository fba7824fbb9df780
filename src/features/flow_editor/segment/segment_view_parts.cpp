/*
 * Gives the segment editor's views their themed labels and icons, a yes/no question, and the
 * layout steps for adding and retiring views. Labels and icons both take their colour from one
 * lookup by tone: an icon asks at each paint, a label stores the answer in its palette and so has
 * to renew it. The header's positional list calls the two layout functions while it syncs views
 * with records.
 */
#include "features/flow_editor/segment/segment_view_parts.h"

#include "lib/ui/buttons.h"
#include "lib/ui/icons.h"
#include "lib/ui/overlays.h"
#include "lib/ui/theme.h"
#include "widgets/shared/app_dialogs.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QPainter>

namespace flow_editor::detail {

namespace {

// A label whose colour follows the theme's role.
class PartToneLabel : public QLabel {
public:
    PartToneLabel(const QString &text, PartTone tone, QWidget *parent)
        : QLabel(parent)
        , tone_(tone) {
        setTextFormat(Qt::PlainText);
        setText(text);
        recolor();
    }

protected:
    void changeEvent(QEvent *event) override {
        QLabel::changeEvent(event);
        // setPalette in recolor() sends a PaletteChange straight back here; the flag keeps that
        // from starting another recolor inside the first.
        if (event->type() == QEvent::PaletteChange && !recoloring_)
            recolor();
    }
    void showEvent(QShowEvent *event) override {
        QLabel::showEvent(event);
        // The theme is looked up through the widget, so the colour set in the constructor is
        // renewed once the label is shown in its place.
        recolor();
    }

private:
    void recolor() {
        recoloring_ = true;
        QPalette palette = this->palette();
        palette.setColor(QPalette::WindowText, partColor(this, tone_));
        setPalette(palette);
        recoloring_ = false;
    }

    PartTone tone_;
    bool recoloring_ = false;
};

}  // namespace

QColor partColor(const QWidget *widget, PartTone tone) {
    const ui::Theme &theme = ui::themeOf(widget);
    switch (tone) {
    case PartTone::foreground:
        return theme.foreground;
    case PartTone::muted:
        return theme.mutedForeground;
    case PartTone::primary:
        return theme.primary;
    case PartTone::destructive:
        return theme.destructive;
    }
    // Reached only by a value outside the four enumerators.
    return theme.foreground;
}

ToneIcon::ToneIcon(ui::IconKind icon, PartTone tone, int size, QWidget *parent)
    : QWidget(parent)
    , icon_(icon)
    , tone_(tone) {
    setFixedSize(size, size);
}

void ToneIcon::setTone(PartTone tone) {
    if (tone == tone_)
        return;
    tone_ = tone;
    update();
}

void ToneIcon::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    ui::paintIcon(painter, icon_, QRectF(rect()), partColor(this, tone_));
}

QLabel *partLabel(const QString &text, PartTone tone, int pixelSize, int weight, QWidget *parent) {
    auto *label = new PartToneLabel(text, tone, parent);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Weight(weight));
    label->setFont(font);
    return label;
}

ui::IconButton *partIconButton(ui::IconKind icon, bool destructive,
                               const std::optional<QString> &tooltip, QWidget *parent) {
    auto *button = new ui::IconButton(
        icon, destructive ? ui::ButtonVariant::destructiveGhost : ui::ButtonVariant::ghost, parent);
    button->setButtonSize(ui::ButtonSize::small);
    if (tooltip)
        new ui::Tooltip(button, *tooltip);
    return button;
}

// The strings are taken by value because the coroutine suspends at the dialog and references to a
// caller's temporaries could dangle by then.
QCoro::Task<bool> confirmPartDialog(QWidget *context, QString title, QString text, QString noText,
                                    QString yesText) {
    const auto build = [title, text, noText, yesText](QWidget *window) -> ui::Overlay * {
        auto *body = new QLabel();
        body->setTextFormat(Qt::PlainText);
        body->setWordWrap(true);
        body->setText(text);
        auto *dialog = new ui::Dialog(window, title, body);
        dialog->addAction(noText, ui::ButtonVariant::outline, false);
        dialog->addAction(yesText, ui::ButtonVariant::destructive, true);
        return dialog;
    };
    const QVariant answer = co_await app::showAppDialog(context, build);
    // A dialog that ends without an answer gives an invalid QVariant, which counts as no.
    co_return answer.isValid() && answer.toBool();
}

void retirePartView(QBoxLayout *layout, QWidget *view) {
    // The view may be the one whose button is being handled: it goes after the event.
    layout->removeWidget(view);
    // Until it is deleted the view is still a child of its parent and would stay painted at its
    // old place.
    view->hide();
    view->deleteLater();
}

void insertPartView(QBoxLayout *layout, int index, QWidget *view) {
    layout->insertWidget(index, view);
}

}  // namespace flow_editor::detail
