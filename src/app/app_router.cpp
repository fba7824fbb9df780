/*
 * Turns paths into pages and decides where a visitor is sent. Route builders check their path
 * parameters and give either the page or an error page naming the bad one. appRouterProvider joins
 * these routes to a redirect that asks the session and a shared phone-bound flag, kept current by
 * a listener on the auth gate. AuthShell and the two data wrappers watch providers and swap
 * content only when its kind changes, while the learning wrapper passes its id on through a
 * provider. These four put their first provider access off to a later event-loop turn than
 * construction.
 */
#include "app/app_router.h"

#include "app/home/pick_user_type_view.h"
#include "app/home/signed_home_page.h"
#include "app/mindmap_edit_page_wrapper.h"
#include "features/account/feedback/feedback_case_detail_page.h"
#include "features/account/feedback/feedback_center_page.h"
#include "features/account/settings/edit_account_info.h"
#include "features/account/settings/settings_center_page.h"
#include "features/account/transactions/balance_transaction_export_page.h"
#include "features/account/transactions/balance_transaction_page.h"
#include "features/auth/pages/email_step_pages.h"
#include "features/auth/pages/login_page.h"
#include "features/auth/phone/phone_bind_page.h"
#include "features/auth/phone/phone_login_page.h"
#include "features/auth/phone/phone_password_login_page.h"
#include "features/auth/phone/phone_password_setup_page.h"
#include "features/learning/learning_page.h"
#include "features/learning/search_spectrum_product_page.h"
#include "features/presentation/presentation_page.h"
#include "features/social/invites/invite_code_management_page.h"
#include "features/social/requests/access_request_management_page.h"
#include "features/social/requests/add_friend_request_page.h"
#include "features/spectrum_management/dashboard/dashboard_state.h"
#include "features/spectrum_management/learner_data/student_data_state.h"
#include "features/spectrum_management/learner_data/student_spectrum_data_detail_page.h"
#include "features/spectrum_management/products/preview_mindmaps.h"
#include "features/spectrum_management/products/production_spectrums_page.h"
#include "features/spectrum_management/statistics/author_spectrum_data_detail_page.h"
#include "features/spectrum_management/statistics/teacher_spectrum_students_page.h"
#include "features/spectrum_management/statistics/teacher_student_spectrum_detail_page.h"
#include "lib/router/page_stack.h"
#include "lib/ui/buttons.h"
#include "lib/ui/icons.h"
#include "lib/ui/layout.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/progress.h"
#include "protocol/features/spectrum/production/production.h"
#include "services/config/auth_route_guard.h"
#include "services/config/route_providers.h"
#include "services/core/core_providers.h"
#include "services/core/errors/error_text.h"
#include "services/session/providers/auth_controller_provider.h"
#include "services/session/providers/auth_gate_provider.h"
#include "services/session/session_manager.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/shown_body.h"

#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace app {

namespace {

// The error icon of the error page: 64 across, red.
class ErrorIcon : public QWidget {
public:
    // The fixed size is also the drawing size, since paintEvent fills rect().
    ErrorIcon() { setFixedSize(64, 64); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        ui::paintIcon(painter, ui::IconKind::alertCircle, rect(), QColor(0xdc, 0x26, 0x26));
    }
};

// Adding inner to the layout makes outer its parent and owner. The outer widget must not have a
// layout yet, because Qt refuses a second one.
QWidget *fill(QWidget *outer, QWidget *inner) {
    auto *layout = new QVBoxLayout(outer);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(inner);
    return outer;
}

// Equal stretches above and below share the spare height, which keeps the content in the middle at
// its own size. The box comes back without a parent, for the caller to place.
QWidget *centred(QWidget *content) {
    auto *box = new QWidget();
    auto *layout = new QVBoxLayout(box);
    layout->addStretch(1);
    layout->addWidget(content, 0, Qt::AlignCenter);
    layout->addStretch(1);
    return box;
}

QWidget *loadingPage() {
    auto *scaffold = new ui::Scaffold();
    scaffold->setBody(centred(new ui::CircularProgress()));
    return scaffold;
}

// ---- Parameters and error pages ---------------------------------------------------------

// A decimal whole number from the path parameter; none when missing, not a number or beyond
// 64 bits.
std::optional<std::int64_t> _parseIntParam(const router::RouteMatch &state, const QString &name) {
    // A missing parameter and an unreadable one both give nullopt; callers tell them apart only in
    // the error text, which looks the raw value up again.
    if (!state.pathParameters.contains(name))
        return std::nullopt;
    bool ok = false;
    // Base 10 is fixed, so "42" gives 42 while "0x2a" and "4x" clear ok. The sign is not checked:
    // "-5" comes through as -5.
    const qlonglong value = state.pathParameters.value(name).toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return std::int64_t(value);
}

// Shared by the unknown-path page and the invalid-parameter page, which differ only in the
// message. The stretches at both ends of the column centre it vertically.
QWidget *_buildRouteErrorPage(const QString &message) {
    auto *scaffold = new ui::Scaffold();
    scaffold->setObjectName(QStringLiteral("routeErrorPage"));
    auto *column = new QWidget();
    auto *layout = new QVBoxLayout(column);
    layout->setSpacing(0);
    layout->addStretch(1);
    layout->addWidget(new ErrorIcon(), 0, Qt::AlignHCenter);
    layout->addSpacing(16);
    auto *text = ui::plainLabel(message);
    text->setObjectName(QStringLiteral("routeErrorMessage"));
    QFont font = text->font();
    font.setPixelSize(18);
    text->setFont(font);
    text->setAlignment(Qt::AlignCenter);
    // The message can carry a whole path or a raw parameter, so its length is open and it has to
    // wrap.
    text->setWordWrap(true);
    layout->addWidget(text);
    layout->addSpacing(16);
    auto *home = new ui::Button(QStringLiteral("返回首页"));
    // The router is looked up from the button at click time, because the page is not yet in a page
    // stack while it is being built. If no router is found the click does nothing. The button is
    // also the connection's context, so the connection ends with it.
    QObject::connect(home, &ui::Button::clicked, home, [home] {
        if (router::Router *router = router::PageStack::routerOf(home))
            router->go(QString::fromLatin1(homePath));
    });
    layout->addWidget(home, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    scaffold->setBody(column);
    return scaffold;
}

QWidget *_buildInvalidRouteParamPage(const router::RouteMatch &state, const QString &name) {
    // A parameter absent from the match is written as the word null, which sets it apart from an
    // empty one. For spectrumId with the raw text abc, the message ends in "spectrumId=abc".
    const QString raw = state.pathParameters.contains(name) ? state.pathParameters.value(name)
                                                            : QStringLiteral("null");
    return _buildRouteErrorPage(QStringLiteral("页面参数无效: ") + name + u'=' + raw);
}

// ---- Routes ------------------------------------------------------------------------------

using Build = std::function<QWidget *(const router::RouteMatch &)>;

// The builder makes a new page at each call and ignores the match, so it suits only routes whose
// page needs nothing from the path, query or extra.
template <class Page>
Build plain() {
    return [](const router::RouteMatch &) -> QWidget * { return new Page(); };
}

// A page of one whole-number parameter, or the invalid-parameter page.
Build withId(const char *name, std::function<QWidget *(std::int64_t)> make) {
    // Converted once and captured by value, since the builder outlives this call. The same name
    // serves for the lookup and for the error text, so it must equal the name after the colon in
    // the route's pattern; otherwise every visit ends on the error page.
    const QString parameter = QString::fromLatin1(name);
    return [parameter, make](const router::RouteMatch &match) -> QWidget * {
        const auto id = _parseIntParam(match, parameter);
        return id ? make(*id) : _buildInvalidRouteParamPage(match, parameter);
    };
}

std::optional<QString> editorSessionIdOf(const std::any &extra) {
    // The pointer form of any_cast gives null for an empty or differently typed extra instead of
    // throwing, so a route opened without this extra simply has no session id.
    if (const auto *routeExtra = std::any_cast<MindmapEditRouteExtra>(&extra))
        return normalizeEditorSessionId(routeExtra->editorSessionId);
    return std::nullopt;
}

std::optional<QString> queryMember(const router::RouteMatch &match, const char *name) {
    const QString key = QString::fromLatin1(name);
    // Keeps an absent key apart from an empty value: without "name" the result is nullopt, with
    // "name=" it is an empty string. The students route relies on this for its fallback.
    if (!match.queryParameters.contains(key))
        return std::nullopt;
    return match.queryParameters.value(key);
}

}  // namespace

// ---- Error pages -------------------------------------------------------------------------

QWidget *appRouteErrorPage(const router::RouteMatch &match) {
    // Shows the location that was asked for, so the user can see which address failed.
    return _buildRouteErrorPage(QStringLiteral("页面未找到: ") + match.location);
}

// ---- Routes ------------------------------------------------------------------------------

QList<router::Route> appRoutes() {
    using router::RouteMatch;
    // Each entry is a path pattern, a route name and a builder. A segment with a colon is a
    // parameter, and the builder reads it under the same name; renaming one means changing the
    // pattern and every lookup of it in the builder.
    return {
        {"/auth", "auth", plain<AuthShell>()},
        {"/phone-login", "phoneLogin", plain<auth::PhoneLoginPage>()},
        {"/phone-password-login", "phonePasswordLogin", plain<auth::PhonePasswordLoginPage>()},
        {"/phone-password-setup", "phonePasswordSetup", plain<auth::PhonePasswordSetupPage>()},
        {"/bind-phone", "bindPhone", plain<auth::PhoneBindPage>()},
        {"/", "home", plain<SignedHomePage>()},
        {"/pick-user-type", "pickUserType", plain<PickUserTypeView>()},
        {"/settings", "settings", plain<account::SettingsCenterPage>()},
        {"/account/edit", "editAccount", plain<account::EditAccountInfoPage>()},
        {"/balance-transactions", "balanceTransactions", plain<account::BalanceTransactionPage>()},
        {"/balance-transaction-export", "balanceTransactionExport",
         plain<account::BalanceTransactionExportPage>()},
        {"/feedback", "feedbackCenter", plain<account::FeedbackCenterPage>()},
        {"/feedback/:caseId", "feedbackDetail",
         [](const RouteMatch &match) -> QWidget * {
             // Case ids are text, so no number is parsed. Only a blank id is turned away; value()
             // gives an empty string for a missing parameter, which the same test covers.
             const QString caseId = match.pathParameters.value(QStringLiteral("caseId"));
             if (caseId.trimmed().isEmpty())
                 return _buildInvalidRouteParamPage(match, QStringLiteral("caseId"));
             // The id is passed on as it came: trimming served the test only.
             return new account::FeedbackCaseDetailPage(caseId);
         }},
        {"/mindmap/:spectrumId", "mindmapEdit",
         [](const RouteMatch &match) -> QWidget * {
             const auto id = _parseIntParam(match, QStringLiteral("spectrumId"));
             if (!id)
                 return _buildInvalidRouteParamPage(match, QStringLiteral("spectrumId"));
             // The wrapper's arguments depend on the mode: editable fills the spectrum id and
             // leaves product id and version empty, while errata below leaves the spectrum id
             // empty and fills the product id.
             return new MindmapEditPageWrapper({MindmapEditorMode::editable, *id, std::nullopt,
                                                std::nullopt, editorSessionIdOf(match.extra)});
         }},
        {"/errata/:spectrumProductId", "mindmapErrata",
         [](const RouteMatch &match) -> QWidget * {
             const auto id = _parseIntParam(match, QStringLiteral("spectrumProductId"));
             if (!id)
                 return _buildInvalidRouteParamPage(match, QStringLiteral("spectrumProductId"));
             // The version travels only in the extra, not in the path. Opened by path alone, the
             // page gets no version and has to cope with nullopt.
             std::optional<std::int64_t> version;
             if (const auto *extra = std::any_cast<MindmapEditRouteExtra>(&match.extra))
                 version = extra->publishedSpectrumVersion;
             return new MindmapEditPageWrapper({MindmapEditorMode::errata, std::nullopt, *id,
                                                version, editorSessionIdOf(match.extra)});
         }},
        {"/presentation/:spectrumId", "presentation",
         withId("spectrumId",
                [](std::int64_t id) { return new presentation::PresentationPage(id); })},
        {"/production-spectrums", "productionSpectrums",
         plain<spectrum_management::ProductionSpectrumsPage>()},
        {"/preview/:spectrumProductId", "previewMindmap",
         withId("spectrumProductId",
                [](std::int64_t id) { return new spectrum_management::PreviewMindmaps(id); })},
        {"/search", "searchSpectrumProduct", plain<learning::SearchSpectrumProductPage>()},
        {"/learning/:accessId", "learning",
         withId("accessId", [](std::int64_t id) { return new LearningPageWrapper(id); })},
        {"/data/author/:spectrumProductId", "authorDataDetail",
         withId("spectrumProductId",
                [](std::int64_t id) { return new AuthorDataDetailWrapper(id); })},
        {"/data/author/:spectrumProductId/students", "authorSpectrumStudents",
         [](const RouteMatch &match) -> QWidget * {
             const auto id = _parseIntParam(match, QStringLiteral("spectrumProductId"));
             if (!id)
                 return _buildInvalidRouteParamPage(match, QStringLiteral("spectrumProductId"));
             // The query comes first, and a QString extra is used only when the key is absent. So
             // "name=" with an extra still gives the empty string, and with neither source the
             // page receives nullopt.
             std::optional<QString> name = queryMember(match, "name");
             if (!name)
                 if (const auto *text = std::any_cast<QString>(&match.extra))
                     name = *text;
             return new spectrum_management::TeacherSpectrumStudentsPage(*id, name);
         }},
        {"/data/author/:spectrumProductId/students/:learningSpectrumId",
         "authorSpectrumStudentDetail",
         [](const RouteMatch &match) -> QWidget * {
             // The two ids are checked in path order, so when both are bad the error page names
             // spectrumProductId.
             const auto productId = _parseIntParam(match, QStringLiteral("spectrumProductId"));
             if (!productId)
                 return _buildInvalidRouteParamPage(match, QStringLiteral("spectrumProductId"));
             const auto learningId = _parseIntParam(match, QStringLiteral("learningSpectrumId"));
             if (!learningId)
                 return _buildInvalidRouteParamPage(match, QStringLiteral("learningSpectrumId"));
             // Both names are optional display data: their absence does not stop the page from
             // opening, unlike a bad id.
             return new spectrum_management::TeacherStudentSpectrumDetailPage(
                 *productId, *learningId, queryMember(match, "displayName"),
                 queryMember(match, "spectrumName"));
         }},
        {"/data/student/:accessId", "studentDataDetail",
         withId("accessId", [](std::int64_t id) { return new StudentDataDetailWrapper(id); })},
        {"/friend-requests", "friendRequests", plain<social::AddFriendRequestPage>()},
        {"/access-request-management", "accessRequestManagement",
         plain<social::AccessRequestManagementPage>()},
        {"/invite-code-management", "inviteCodeManagement",
         plain<social::InviteCodeManagementPage>()},
    };
}

const state::Provider<std::shared_ptr<router::Router>> appRouterProvider(
    "appRouterProvider",
    [](state::Ref &ref) -> std::shared_ptr<router::Router> {
        // The result is dropped; the read only asks for the client ahead of the session manager.
        ref.read(clientProvider);
        auto session = ref.read(sessionManagerProvider);
        // One shared cell for the redirect and the listener below. The redirect is handed over
        // when the router is constructed, so a plain copied value would stay at what the gate said
        // then. An empty optional is passed on as it is, distinct from false.
        auto phoneBound =
            std::make_shared<std::optional<bool>>(ref.read(authGateProvider)->phoneBound);
        // The session is asked again at each redirect, so signing in or out needs no update here.
        // Owning copies of both pointers keep them alive as long as the router holds the redirect.
        router::Redirect redirect = [session, phoneBound](const router::RouteMatch &target) {
            return resolveAuthRouteRedirect(session->isSignedIn(), *phoneBound, target.path);
        };
        // The platform names no other first route on the desktop.
        auto appRouter =
            std::make_shared<router::Router>(appRoutes(), QString::fromLatin1(authPath), redirect);
        // The listener must not own the router: a strong pointer would keep it alive for as long
        // as the listener is registered, even after its users let go.
        std::weak_ptr<router::Router> weak = appRouter;
        // The cell is written before refresh(), so a redirect run by the refresh sees the new
        // value. In the reverse order it would decide by the old one.
        ref.listen(authGateProvider, [weak, phoneBound](const auto *, const auto &next) {
            *phoneBound = next->phoneBound;
            if (auto alive = weak.lock())
                alive->refresh();
        });
        return appRouter;
    },
    state::Lifetime::autoDispose);

// ---- AuthShell ---------------------------------------------------------------------------

AuthShell::AuthShell(QWidget *parent)
    : QWidget(parent)
    , consumer_(this, [this] { refresh(); })
    , layout_(new QStackedLayout(this))
    , loading_(loadingPage()) {
    // The loading page goes in first and so is the stack's current widget until the first refresh.
    layout_->addWidget(loading_);
    // The first read waits for the next event-loop turn, when the constructor has finished. With
    // this as context, the call is dropped if the shell is destroyed before then.
    QTimer::singleShot(0, this, [this] { refresh(); });
}

// Gives whichever page the stack shows now, which is the loading page while the controller is
// busy.
QWidget *AuthShell::currentPage() const {
    return layout_->currentWidget();
}

// Runs once after construction and again whenever the consumer reports a change. Safe to repeat is
// the rule to keep: with an unchanged screen it builds nothing and only selects the right widget.
void AuthShell::refresh() {
    const AuthControllerUiState ui = consumer_.watch(authControllerUiProvider);
    if (ui.isLoading) {
        // The form page is hidden, not deleted, so what the user typed is still there if loading
        // ends on the same screen.
        layout_->setCurrentWidget(loading_);
        return;
    }
    const int screen = int(ui.screen);
    // page_ is tested as well, because before the first page there is nothing to reuse, whatever
    // screen_ holds.
    if (screen != screen_ || !page_) {
        QWidget *next = nullptr;
        switch (ui.screen) {
        case EmailSignInScreen::login:
            // The login page gets navigation as a callback. The router is looked up from the shell
            // when the callback runs, and without one the request is ignored.
            next = new auth::LoginPage({.navigate = [this](const QString &path) {
                if (router::Router *router = router::PageStack::routerOf(this))
                    router->go(path);
            }});
            break;
        case EmailSignInScreen::startRegistration:
            next = new auth::EmailRegisterPage();
            break;
        case EmailSignInScreen::verifyRegistration:
            next = new auth::ValidatePage();
            break;
        case EmailSignInScreen::completeRegistration:
            next = new auth::RegisterFinishPage();
            break;
        // Both steps use the same page class, but screen_ compares the enum values, so moving from
        // request to verify still makes a new page.
        case EmailSignInScreen::requestPasswordReset:
        case EmailSignInScreen::verifyPasswordReset:
            next = new auth::PasswordResetPage();
            break;
        case EmailSignInScreen::completePasswordReset:
            next = new auth::ResetFinishPage();
            break;
        }
        auto *scaffold = new ui::Scaffold();
        scaffold->setBody(next);
        // Must be taken before page_ is replaced below. The first page appears at once; only a
        // change from one page to another fades in.
        const bool animate = page_ != nullptr;
        // The refresh may have been set off by a signal from the old page itself, so deletion
        // waits for the event loop instead of destroying an object whose code is still running.
        if (page_)
            page_->deleteLater();
        page_ = scaffold;
        screen_ = screen;
        layout_->addWidget(scaffold);
        if (animate) {
            // Opacity is set to 0 before the page becomes current, so it does not flash fully
            // drawn. No start value is given to the animation, which therefore begins at the
            // current 0 and runs to 1.
            auto *effect = new QGraphicsOpacityEffect(scaffold);
            effect->setOpacity(0);
            scaffold->setGraphicsEffect(effect);
            auto *fade = new QPropertyAnimation(effect, "opacity", scaffold);
            fade->setDuration(fadeMs);
            fade->setEndValue(1.0);
            // Removing the effect also deletes it and returns the page to direct painting; while
            // it is set, Qt renders the whole page off screen for each repaint. The scaffold as
            // context ends the connection if the page goes first.
            QObject::connect(fade, &QPropertyAnimation::finished, scaffold,
                             [scaffold] { scaffold->setGraphicsEffect(nullptr); });
            fade->start(QAbstractAnimation::DeleteWhenStopped);
        }
    }
    // Reached with a new page and with a kept one; the latter is how the form comes back after
    // loading.
    layout_->setCurrentWidget(page_);
}

// ---- Data wrappers -----------------------------------------------------------------------

namespace {

// A page with a back button and the given content.
QWidget *dataDetailFallback(QWidget *content) {
    auto *scaffold = new ui::Scaffold();
    scaffold->setObjectName(QStringLiteral("dataDetailFallback"));
    auto *header = new ui::Header();
    header->addLeading(new FBackButton());
    scaffold->setHeader(header);
    scaffold->setBody(content);
    return scaffold;
}

// Shows `make()` in `host` unless the same kind is shown already.
void show(QWidget *host, QPointer<QWidget> &shown, DataDetailShown &shownKind, DataDetailShown kind,
          const std::function<QWidget *()> &make) {
    // shown is a QPointer, so a widget destroyed elsewhere reads as null and the content is built
    // again. An equal kind leaves the widget alone: a page already open keeps the item it was
    // built with when the list changes.
    if (shown && shownKind == kind)
        return;
    if (shown)
        shown->deleteLater();
    // The layout is made at the first call and reused afterwards. A deleted widget leaves it by
    // itself.
    if (!host->layout()) {
        auto *layout = new QVBoxLayout(host);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    // make() runs only after the kind test, so no widget is built when nothing has to change.
    // Adding it to the layout makes host its owner.
    shown = make();
    shownKind = kind;
    host->layout()->addWidget(shown);
}

// The common body of both data wrappers: Page is built from the item of List whose id matches. The
// caller owns shown and shownKind and must pass the same pair each time, as they carry the state
// between calls.
template <class List, class Page>
void updateDataWrapper(QWidget *host, state::Consumer &consumer, const auto &provider,
                       std::int64_t id, QPointer<QWidget> &shown, DataDetailShown &shownKind) {
    const auto &value = consumer.watch(provider);
    // Deals with the cases in which there is no list to search and returns true once it has done
    // so. The invalidate callback holds references, not copies, so consumer and provider must
    // outlive the view that uses it; the wrappers pass their own member and a provider from
    // namespace scope.
    if (showPendingValue(
            value, value.hasData(), shown ? shownKind : DataDetailShown::nothing,
            DataDetailShown::error, DataDetailShown::loading,
            [&consumer, &provider] { consumer.container().invalidate(provider); },
            [&](DataDetailShown kind, QWidget *view) {
                show(host, shown, shownKind, kind, [view] { return dataDetailFallback(view); });
            }))
        return;
    // Reached only when the pending cases are ruled out, which is what allows the dereference.
    const List &items = *value.value();
    for (const auto &item : items) {
        // Null entries are skipped and the first match wins. With ids 3, null, 7 and a wanted 7,
        // the third entry becomes the page.
        if (item && item->id == id) {
            show(host, shown, shownKind, DataDetailShown::page, [&] { return new Page(item); });
            return;
        }
    }
    // The list is there but holds no such id, or is empty. This is a kind of its own, so a later
    // list that does contain the id replaces the message with the page.
    show(host, shown, shownKind, DataDetailShown::missing, [] {
        auto *label = ui::plainLabel(QStringLiteral("未找到题谱数据"));
        label->setAlignment(Qt::AlignCenter);
        return dataDetailFallback(label);
    });
}

}  // namespace

AuthorDataDetailWrapper::AuthorDataDetailWrapper(std::int64_t spectrumProductId, QWidget *parent)
    : QWidget(parent)
    , spectrumProductId_(spectrumProductId)
    , consumer_(this, [this] { refresh(); }) {
    // The first refresh waits one turn, as in AuthShell; later ones come from the consumer.
    QTimer::singleShot(0, this, [this] { refresh(); });
}

void AuthorDataDetailWrapper::refresh() {
    // Searches by spectrum product id, the number taken from the route.
    updateDataWrapper<spectrum_management::SpectrumProductList,
                      spectrum_management::AuthorSpectrumDataDetailPage>(
        this, consumer_, spectrum_management::authorDataProductsProvider, spectrumProductId_,
        shown_, shownKind_);
}

StudentDataDetailWrapper::StudentDataDetailWrapper(std::int64_t accessId, QWidget *parent)
    : QWidget(parent)
    , accessId_(accessId)
    , consumer_(this, [this] { refresh(); }) {
    QTimer::singleShot(0, this, [this] { refresh(); });
}

void StudentDataDetailWrapper::refresh() {
    // Same path as the author's wrapper, but the id compared is that of a learning spectrum entry,
    // which the route calls accessId.
    updateDataWrapper<spectrum_management::LearningSpectrumList,
                      spectrum_management::StudentSpectrumDataDetailPage>(
        this, consumer_, spectrum_management::studentDataAccessesProvider, accessId_, shown_,
        shownKind_);
}

// ---- Learning ----------------------------------------------------------------------------

LearningPageWrapper::LearningPageWrapper(std::int64_t accessId, QWidget *parent)
    : QWidget(parent)
    , accessId_(accessId)
    , consumer_(this, [] {}) {
    // The page is given no id: it is built before the provider is written, and the id reaches it
    // through routeLearningAccessIdProvider. The consumer's empty callback means a change of that
    // provider redraws nothing in this wrapper.
    fill(this, new learning::LearningPage());
    // A later turn: the provider is written outside any build.
    QTimer::singleShot(0, this, [this] {
        auto &notifier = consumer_.container().notifier(routeLearningAccessIdProvider);
        // Subscribes before the write, so the wrapper already holds the provider when the id is
        // set.
        consumer_.watch(routeLearningAccessIdProvider);
        // Writes only a differing id: when the provider already holds this one, its other watchers
        // are not disturbed.
        if (notifier.state() != accessId_)
            notifier.set(accessId_);
    });
}

}  // namespace app
