/*
 * Small builders from which the sign-in pages put together their widgets, and helpers that let a
 * page report an error or navigate without knowing where it sits. The builders return widgets
 * without a parent, so the caller has to place them in a layout or give them an owner. The page
 * helpers find the router or page stack from the page itself.
 */
#include "features/auth/pages/auth_page_parts.h"

#include "lib/router/page_stack.h"
#include "lib/router/router.h"
#include "lib/ui/buttons.h"
#include "lib/ui/layout_builder.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/progress.h"
#include "lib/ui/text_field.h"
#include "services/core/errors/error_handler.h"
#include "services/core/errors/error_text.h"
#include "widgets/shared/error_display.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>

namespace auth {

QLabel *authHeader(const QString &text) {
    QLabel *label = ui::plainLabel(text);
    QFont font = label->font();
    font.setPixelSize(24);
    font.setBold(true);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QLabel *dimmedHint(const QString &text) {
    QLabel *hint = ui::plainLabel(text);
    QFont font = hint->font();
    font.setPointSize(11);
    hint->setFont(font);
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    auto *faded = new QGraphicsOpacityEffect(hint);
    faded->setOpacity(0.45);
    // The label takes ownership of the effect, and a widget holds one effect at a time: setting
    // another deletes this one.
    hint->setGraphicsEffect(faded);
    return hint;
}

QWidget *centredProgress() {
    return ui::column(
               {ui::Stretch{}, {new ui::CircularProgress(), 0, Qt::AlignHCenter}, ui::Stretch{}})
        .widget();
}

// The button is the connection's context, so the callback lives as long as the button. Whatever it
// captures must last that long too.
ui::Button *textLink(const QString &text, std::function<void()> onPressed) {
    auto *button = new ui::Button(text, ui::ButtonVariant::ghost);
    QObject::connect(button, &ui::Button::clicked, button, std::move(onPressed));
    return button;
}

ui::TextField *lineField(const QString &label, const QString &hint, Qt::InputMethodHints hints) {
    auto *field = new ui::TextField(label);
    field->lineEdit()->setPlaceholderText(hint);
    field->lineEdit()->setInputMethodHints(hints);
    return field;
}

QWidget *centredColumn(QWidget *column, bool scrollable) {
    column->setFixedWidth(authContentWidth);
    // Centred by stretches, not by alignment: an aligned item is asked its height for the
    // page's width, not for its own, and a wrapped hint is then shorter than drawn.
    QWidget *page =
        ui::column({ui::Stretch{}, ui::row({ui::Stretch{}, column, ui::Stretch{}}), ui::Stretch{}})
            .margins(24)
            .widget();
    if (!scrollable)
        return page;
    auto *scroll = new QScrollArea();
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the page grow to the viewport, which gives its stretches room to centre the column;
    // otherwise it would keep its own size.
    scroll->setWidgetResizable(true);
    scroll->setAutoFillBackground(false);
    scroll->setWidget(page);
    // The page's own ground shows through.
    scroll->viewport()->setAutoFillBackground(false);
    // Has to follow setWidget, which switches this property on for the widget it is given.
    page->setAutoFillBackground(false);
    return scroll;
}

bool isPageMounted(const QPointer<QWidget> &page) {
    // The null check comes first, so the page stack is not asked about a destroyed page.
    return page && router::PageStack::isMounted(page.data());
}

void reportToPage(QWidget *page, const std::exception_ptr &error, const QString &tag,
                  const std::optional<QString> &stackTrace) {
    app::WidgetErrorDisplay display(page);
    app::ErrorHandler::handle(error, stackTrace ? stackTrace : app::stackTraceOf(error), tag,
                              &display);
}

void goTo(QWidget *page, const QString &location) {
    if (router::Router *router = router::PageStack::routerOf(page))
        router->go(location);
}

}  // namespace auth
