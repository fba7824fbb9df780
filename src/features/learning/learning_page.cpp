/*
 * Shows one view at a time: a spinner, an error with retry, the mode selection or the node
 * content. refresh() makes that choice from the providers it watches through consumer_, and
 * display() swaps the widget in while keeping shown_ and shownKind_ in step. The access id has to
 * be there first, then the error listener is attached, and only after that is the page's state
 * read. Errors inside a loaded state go through the listener to a dialog, while a failure to load
 * takes over the whole page.
 */
#include "features/learning/learning_page.h"

#include "features/learning/views/learning_content_view.h"
#include "features/learning/views/mode_selection_view.h"
#include "features/learning/views/view_parts.h"
#include "features/learning/widget_learning_view_context.h"
#include "lib/ui/after_frame.h"
#include "lib/ui/layout.h"
#include "services/config/route_providers.h"
#include "services/core/errors/error_handler.h"
#include "services/core/errors/error_text.h"
#include "services/learner/learning_page_notifier.h"
#include "services/learner/viewer_client_state.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/app_dialogs.h"
#include "widgets/shared/centred_progress.h"

#include <QCoreApplication>
#include <QTimer>
#include <QVBoxLayout>

namespace learning {

namespace {

using PageValue = state::AsyncValue<learner::LearningPageState>;

// Gives none both when there is no loaded state and when the state carries no message, so the
// listener can compare before and after without separate cases.
std::optional<QString> messageOf(const PageValue *value) {
    if (!value || !value->value())
        return std::nullopt;
    return value->value()->errorMessage();
}

// What the learner reads when the page cannot open; the technical text goes to the log.
QString readableFailure(const PageValue &value) {
    const std::shared_ptr<app::AppException> classified =
        app::ErrorHandler::classify(value.error(), value.stack());
    app::ErrorHandler::handleAppException(*classified, QStringLiteral("LearningPage.build"),
                                          nullptr, app::ErrorDisplayMode::silent);
    // Rethrowing is how the concrete type behind the exception_ptr is matched; the catch-all lets
    // other types fall through to the classified text. The pointer must not be null, which
    // refresh() ensures by calling here only when hasError() holds.
    try {
        std::rethrow_exception(value.error());
    } catch (const learner::LearningCopyNotFound &) {
        return QStringLiteral("没有找到这份题谱，它可能还在开通中，请稍后重试");
    } catch (...) {
    }
    return classified->userMessage();
}

}  // namespace

LearningPage::LearningPage(QWidget *parent)
    : QWidget(parent)
    , consumer_(this, [this] { refresh(); }) {
    setObjectName(QStringLiteral("LearningPage"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    display(Shown::loading, app::centredProgress());
    // The provider scope is the page stack's, reached once the page stands in it.
    QTimer::singleShot(0, this, [this] { refresh(); });
}

// The static_cast relies on display() setting shown_ and shownKind_ together.
ModeSelectionView *LearningPage::modeSelection() const {
    return shownKind_ == Shown::modes ? static_cast<ModeSelectionView *>(shown_.data()) : nullptr;
}

LearningContentView *LearningPage::contentView() const {
    return shownKind_ == Shown::content ? static_cast<LearningContentView *>(shown_.data())
                                        : nullptr;
}

void LearningPage::display(Shown kind, QWidget *view) {
    if (shown_) {
        // Must come before hide(), because Qt moves the focus away from a widget as it is hidden.
        detail::keepFocus(shown_, this);
        shown_->hide();
        // Deletion is deferred because the swap may start in a handler of the old view, which must
        // outlive that call.
        shown_->deleteLater();
    }
    shown_ = view;
    shownKind_ = kind;
    // Views are built without a parent; adding them to the layout makes the page their owner.
    layout()->addWidget(view);
}

void LearningPage::listenForErrors() {
    consumer_.listen(learner::learningPageProvider,
                     [this](const PageValue *previous, const PageValue &next) {
                         const std::optional<QString> before = messageOf(previous);
                         const std::optional<QString> after = messageOf(&next);
                         // Only a changed message opens a dialog: none to "A" shows it, "A" to "A"
                         // does not, and "A" to none to "A" shows it again.
                         if (after && after != before)
                             showErrorLater(*after);
                     });
}

void LearningPage::showErrorLater(const QString &message) {
    const QPointer<LearningPage> self = this;
    ui::afterFrame(this, [self, message] {
        // By the time the frame has passed the page may be deleted or unmounted, and then the
        // message is dropped.
        if (!self || !WidgetLearningViewContext(self).mounted())
            return;
        QCoro::connect(app::showErrorDialog(self, message), QCoreApplication::instance(), [] {});
    });
}

void LearningPage::refresh() {
    // The route publishes the access id a turn after the page is made.
    if (!consumer_.watch(app::routeLearningAccessIdProvider)) {
        if (shownKind_ != Shown::loading)
            display(Shown::loading, app::centredProgress());
        return;
    }
    // The flag is set before the timer is queued, so a further refresh() cannot attach a second
    // listener.
    if (!listening_) {
        listening_ = true;
        // Outside this update: the page's state may be built at once, and a widget's update must
        // not change state.
        QTimer::singleShot(0, this, [this] {
            listenForErrors();
            refresh();
        });
        return;
    }
    const PageValue &value = consumer_.watch(learner::learningPageProvider);
    // The value is tested before the error, so a state that holds both keeps its view.
    if (!value.value()) {
        if (value.hasError()) {
            if (shownKind_ != Shown::error)
                display(Shown::error, buildErrorView(readableFailure(value)));
            return;
        }
        if (shownKind_ != Shown::loading)
            display(Shown::loading, app::centredProgress());
        return;
    }
    const learner::LearningPageState &state = *value.value();
    if (!state.currentNode()) {
        if (shownKind_ != Shown::modes)
            display(Shown::modes, new ModeSelectionView());
        return;
    }
    // An existing content view takes the new state in place; a new one is built only when another
    // kind was showing.
    if (auto *content = contentView()) {
        content->setState(state);
        return;
    }
    display(Shown::content, new LearningContentView(state));
}

QWidget *LearningPage::buildErrorView(const QString &message) {
    auto *scaffold = new ui::Scaffold();
    scaffold->setObjectName(QStringLiteral("learningPageError"));
    auto *header = new ui::Header();
    header->addLeading(new app::FBackButton());
    scaffold->setHeader(header);
    auto *error = new app::OnErrorWidget(message);
    const QPointer<LearningPage> self = this;
    error->setRetry([self] {
        if (!self)
            return;
        // The copy may have been granted since the list loaded: the list loads again and the
        // page, which watches it, follows.
        state::Container &container = self->consumer_.container();
        container.invalidate(learner::viewerClientProvider);
        container.invalidate(learner::learningPageProvider);
    });
    scaffold->setBody(error);
    return scaffold;
}

}  // namespace learning
