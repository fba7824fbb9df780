/*
 * Builds the common widgets of the phone sign-in pages and answers two questions about a page's
 * place: whether it is still shown in its page stack, and which router serves it. The widget
 * builders return objects without a parent, so the caller has to place them in a layout or give
 * them an owner.
 */
#include "app/features/auth/phone/phone_page_parts.h"

#include "lib/router/page_stack.h"
#include "lib/router/router.h"
#include "lib/ui/buttons.h"
#include "lib/ui/layout_builder.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/progress.h"
#include "lib/ui/text_field.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

namespace auth {

bool isPageMounted(const QPointer<QWidget> &page) {
    if (!page)
        return false;
    // Climbs until a widget whose parent is a page stack is found, then asks that stack's layout
    // about this widget and not about the page. For a page inside a wrapper inside a stack, the
    // first step finds no stack, and the second looks up the wrapper. The nearest stack decides;
    // outer ones are not consulted.
    for (QWidget *at = page.data(); at; at = at->parentWidget()) {
        auto *stack = qobject_cast<router::PageStack *>(at->parentWidget());
        if (!stack)
            continue;
        return stack->layout() && stack->layout()->indexOf(at) >= 0;
    }
    // No stack above the page: being alive is enough to count as mounted.
    return true;
}

void goTo(QWidget *page, const QString &location) {
    // The null check is what makes the call do nothing outside a page stack.
    if (router::Router *router = router::PageStack::routerOf(page))
        router->go(location);
}

namespace phone_parts {

namespace {

constexpr int contentWidth = 400;

}  // namespace

QLabel *header(const QString &text) {
    QLabel *label = ui::plainLabel(text);
    QFont font = label->font();
    font.setPixelSize(24);
    font.setBold(true);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QLabel *dimmedHint(const QString &text) {
    QLabel *label = ui::plainLabel(text);
    QFont font = label->font();
    font.setPointSize(11);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    // Each label needs an effect of its own, because a graphics effect serves one widget at a
    // time; the label takes ownership of it.
    auto *faded = new QGraphicsOpacityEffect(label);
    faded->setOpacity(0.45);
    label->setGraphicsEffect(faded);
    return label;
}

ui::TextField *lineField(const QString &label, const QString &hint, Qt::InputMethodHints hints) {
    auto *field = new ui::TextField(label);
    field->lineEdit()->setPlaceholderText(hint);
    field->lineEdit()->setInputMethodHints(hints);
    return field;
}

ui::Button *textButton(const QString &text, QObject *owner, std::function<void()> onPressed) {
    auto *button = new ui::Button(text, ui::ButtonVariant::ghost);
    // The owner is the connection's context object: once it is destroyed the callback no longer
    // runs, so the callback may safely capture it.
    QObject::connect(button, &ui::Button::clicked, owner, std::move(onPressed));
    return button;
}

QWidget *centredProgress() {
    return ui::column(
               {ui::Stretch{}, {new ui::CircularProgress(), 0, Qt::AlignHCenter}, ui::Stretch{}})
        .widget();
}

QWidget *scrollableColumn(std::initializer_list<QWidget *> widgets) {
    auto *column = new QWidget();
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    // Adding a widget to the layout makes the column its parent, so the column deletes it. The
    // order of the list is the order from top to bottom.
    for (QWidget *widget : widgets)
        layout->addWidget(widget);
    column->setFixedWidth(contentWidth);
    // Centred by stretches, not by alignment: an aligned item is asked its height for the
    // page's width, not for its own, and a wrapped hint is then shorter than drawn.
    QWidget *centred =
        ui::column({ui::Stretch{}, ui::row({ui::Stretch{}, column, ui::Stretch{}}), ui::Stretch{}})
            .margins(24)
            .widget();

    auto *scroll = new QScrollArea();
    scroll->setFrameShape(QFrame::NoFrame);
    // The content is stretched to the viewport, so the column is centred when there is room and
    // scrolls when it is taller.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(centred);
    // The page's ground shows through (setWidget turns the fill on).
    centred->setAutoFillBackground(false);
    return scroll;
}

}  // namespace phone_parts

}  // namespace auth
