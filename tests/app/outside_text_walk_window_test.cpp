// Every page and dialog that shows text from outside, walked through the program's own window
// against a fake server that answers every name, title, remark, message, product name and code
// with 100,000 characters (Chinese, emoji with skin tones, letters under marks between joiners,
// bidi isolates and variation selectors, and the hostile names' runs). The user's first sign-in is
// refused, then he signs in on the login page and reaches each page from the home by clicks and
// keys, at 1024×700 and at 1440×900; on each: no widget reaches past the window's edge, every
// button of the page lies inside the window uncovered, the program's own texts (a toast's too)
// show whole, and a tooltip of such a text is no wider than a tooltip. The pages mended for it go
// to the gallery, light and dark.

#include "app/home/signed_home_page.h"
#include "author_window_data.h"
#include "author_window_fixture.h"
#include "features/account/transactions/balance_transaction_history.h"
#include "features/account/transactions/balance_transaction_page.h"
#include "features/auth/pages/login_page.h"
#include "features/auth/pages/login_password_view.h"
#include "features/auth/widgets/password_submit_button.h"
#include "features/learning/search_spectrum_product_page.h"
#include "features/learning/viewer_client.h"
#include "features/node_editor/editor/problem/problem_editor_tabs_view.h"
#include "features/social/contacts/add_contact_sheet.h"
#include "features/social/contacts/contacts_view.h"
#include "features/social/invites/invite_code_management_page.h"
#include "features/social/notifications/notification_list_view.h"
#include "features/social/requests/access_request_management_page.h"
#include "features/social/requests/add_friend_request_page.h"
#include "features/social/socializes.h"
#include "features/spectrum_management/dashboard/author_dashboard_view.h"
#include "features/spectrum_management/dashboard/consumption_chart_view.h"
#include "features/spectrum_management/dashboard/dashboard_parts.h"
#include "features/spectrum_management/dashboard/data_page.h"
#include "features/spectrum_management/dashboard/student_activity_view.h"
#include "features/spectrum_management/learner_data/student_data_view.h"
#include "features/spectrum_management/products/product_grid.h"
#include "features/spectrum_management/publishing/publish_spectrum_dialog.h"
#include "features/spectrum_management/statistics/teacher_spectrum_students_page.h"
#include "learner_search_steps.h"
#include "learning_records.h"
#include "lib/router/page_stack.h"
#include "lib/ui/collapsible_section.h"
#include "lib/ui/navigation_bar.h"
#include "lib/ui/tabs.h"
#include "lib/ui/tile.h"
#include "lib/ui/toasts.h"
#include "map_walk_steps.h"
#include "page_bounds_steps.h"
#include "protocol/features/socializes/socializes.h"
#include "protocol/features/spectrum/analytics/analytics.h"
#include "services/core/app_theme_settings.h"
#include "services/core/preferences.h"
#include "shared/account_panel/account_view.h"
#include "shared/seats/seat_grant_dialog.h"
#include "shared/seats/seat_lists.h"
#include "shared/solution_flow/solution_flow_canvas.h"
#include "shared/solution_flow/solution_flow_preview.h"
#include "support/hostile_names.h"
#include "support/user_records.h"
#include "widgets/shared/app_controls.h"
#include "window_walk_steps.h"

#include <QListView>
#include <QPointer>
#include <QTest>

#include <functional>
#include <utility>

namespace {

using test_support::waitUntil;

// The signed-in user's id. It stands for him in each role he has: the fixture's account, the user
// and viewer of his own record, the recipient of the notices and the one the friend requests are
// sent to.
const QUuid kWalkerId = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-0000000e7a10"));
const QUuid kWalkerAuthorId =
    QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-0000000e7a20"));
// The first of two people met on the walk: the first contact and the sender of the first friend
// request. It is also the namespace from which the dashboard's student ids are derived.
const QUuid kWalkedLearnerId =
    QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-0000000e7a30"));
// The second contact and sender, and the user the contact search finds whatever is typed.
const QUuid kWalkedOtherId =
    QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-0000000e7a31"));
// The section node. The author's spectrum and the product's copy of it both hold it, and in the
// product it is the one root.
const QUuid kWalkedRootId =
    QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-0000000e7a40"));
const QUuid kWalkedProblemId =
    QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-0000000e7a41"));
// Ties the problem to its flow: the problem node is built with this content id and the flow names
// it as its scope. If the two differed, the flow card would have no flow to show.
const QUuid kWalkedContentId =
    QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-0000000e7a42"));
// The child problem the flow's step is matched to. The map page also waits for this node, so it
// must stay among the spectrum's nodes.
const QUuid kWalkedChildId =
    QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-0000000e7a43"));
const QString kWalkedFlowId = QStringLiteral("00000000-0000-4000-8000-0000000e7a44");

// One fixed instant, in milliseconds, shared by the notices, the access request, the invite code
// and the balance history, so the records do not take their times from the clock of the run.
const auto kWalkTime = protocol::Timestamp::fromMillisecondsSinceEpoch(1'767'000'000'000);

// A problem's saved flow of one step matched to the child node, whose title its card shows.
std::shared_ptr<protocol::SolutionFlow> walkedFlow() {
    // Built by hand down to one segment, because the flow card's row waits for exactly one card on
    // the canvas. A second segment here needs that count changed as well.
    auto flow = std::make_shared<protocol::SolutionFlow>();
    flow->id = QUuid::fromString(kWalkedFlowId);
    flow->scopeKind = protocol::SolutionFlowScopeKind::problem;
    // The scope is held as text, and QUuid writes braces around an id unless told not to, so the
    // format is given.
    flow->scopeRefId = kWalkedContentId.toString(QUuid::WithoutBraces);
    auto step = std::make_shared<protocol::SolutionSegment>();
    step->role = protocol::SolutionSegmentRole::main;
    step->stepKey = QStringLiteral("s1");
    // The literal is raw, so its \n stays a backslash and an n. The JSON reader turns the pair
    // into the line feed that ends the text.
    step->derivationDelta = QStringLiteral(R"([{"insert":"由 a>0 得 2a>0\n"}])");
    auto claim = std::make_shared<protocol::SolutionMatchClaim>();
    // The claim names its target by node id alone; the title on the card has to come from that
    // node in the spectrum.
    claim->targetSubtypeNodeId = kWalkedChildId;
    step->matchClaims = {claim};
    flow->segments = {step};
    return flow;
}

// The author's spectrum: a problem with a saved flow and a child problem, first of the roots so
// that its chip shows however wide the long titles make the chips, and a section. Every title and
// the problems' names come long from the server.
std::shared_ptr<protocol::EditSpectrum> walkedSpectrum() {
    // The last argument makes the child a child of this problem. The child is therefore left out
    // of the root list below, while it still has to be in the node list.
    auto problem = app_test::savedProblemNode(kWalkedProblemId, "例题", kWalkedContentId, kWalkerId,
                                              app_test::sampleStatementJson(),
                                              QStringLiteral("例题"), {kWalkedChildId});
    auto child = app_test::serverNode(kWalkedChildId, "变式");
    // Three nodes but two roots: the node list holds every node, the root list gives only the top
    // level and its order.
    auto spectrum = app_test::authorsSpectrum(
        7, QStringLiteral("函数"), {problem, child, app_test::serverNode(kWalkedRootId, "函数")},
        {kWalkedProblemId, kWalkedRootId});
    // Saved flows sit on the spectrum, not on the node. The flow finds its problem through the
    // content id in its scope.
    spectrum->spectrum->solutionFlows = QList{walkedFlow()};
    return spectrum;
}

// Product 4 from spectrum 7, with its spectrum's one root.
std::shared_ptr<protocol::SpectrumProduct> walkedProduct() {
    // Product 4 and spectrum 7 are the ids used elsewhere too: the seat and activity summaries and
    // the pending access request name product 4, and the author's own spectrum is number 7.
    auto product =
        app_test::productRecord(4, 7, QStringLiteral("函数"), protocol::ModerationStatus::passed);
    // Nodes and root order are set together, since the order may name only nodes the list holds.
    product->spectrum->nodes = {app_test::serverNode(kWalkedRootId, "函数")};
    product->spectrum->rootNodeOrder = {kWalkedRootId};
    return product;
}

// The reply to the dashboard's call, one part for each of its three tabs: seats, consumption and
// activity. It is filled in through the protocol's own types and written by their toJson, so the
// field names follow the protocol rather than a hand-written text.
QByteArray walkedDashboardJson() {
    protocol::AuthorDashboardStats stats;
    stats.seatStats = std::make_shared<protocol::SeatUsageStats>();
    // The numbers agree with each other: the one spectrum below has all 3 active seats, so its row
    // adds up to the total.
    stats.seatStats->activeSeats = 3;
    stats.seatStats->totalSeatsGranted = 4;
    stats.seatStats->pendingRequests = 1;
    auto seats = std::make_shared<protocol::SpectrumSeatSummary>();
    seats->spectrumProductId = 4;
    seats->spectrumName = QStringLiteral("函数");
    seats->activeSeats = 3;
    stats.seatStats->perSpectrumSeats = {seats};
    stats.consumptionStats = std::make_shared<protocol::ConsumptionOverview>();
    stats.consumptionStats->currentBalance = 880;
    auto type = std::make_shared<protocol::ConsumptionByType>();
    type->typeName = QStringLiteral("seatFee");
    // Spending is negative. The 120 points over 4 entries come to 30 each, the same fee the seat
    // quote by product answers.
    type->totalAmount = -120;
    type->count = 4;
    stats.consumptionStats->breakdownByType = {type};
    stats.activityStats = std::make_shared<protocol::StudentActivityOverview>();
    stats.activityStats->activeStudentsLast7d = 2;
    // The activity tab's ranking is built from this list. Its row must exist, because the activity
    // page waits for a first ranking entry and the students page is reached by pressing it.
    auto activity = std::make_shared<protocol::SpectrumActivitySummary>();
    activity->spectrumProductId = 4;
    activity->spectrumName = QStringLiteral("函数");
    activity->activeStudents7d = 2;
    activity->totalVisits7d = 9;
    stats.activityStats->perSpectrumActivity = {activity};
    return app_test::jsonText(stats.toJson());
}

// The students of the spectrum chosen in the dashboard's ranking: three rows that differ in their
// ids and share one name.
QByteArray walkedStudentsJson() {
    protocol::SpectrumStudentsOverview page;
    for (int index = 0; index < 3; ++index) {
        auto student = std::make_shared<protocol::SpectrumStudentSummary>();
        // A version 5 id is computed from the namespace and the name, so indexes 0, 1 and 2 give
        // three different ids that are the same on every run.
        student->viewerId = QUuid::createUuidV5(kWalkedLearnerId, QString::number(index));
        student->learningSpectrumId = 500 + index;
        student->displayName = QStringLiteral("学生");
        page.students.push_back(student);
    }
    // Equal to the rows pushed above, so the page is told that it already holds all of them.
    page.totalAuthorizedStudents = 3;
    return app_test::jsonText(page.toJson());
}

// What the fake server answers for every page walked; each name in it comes 100,000 characters
// long.
void scriptEveryPage(test_support::FakeServer &server) {
    using namespace learning_records;
    // The user's own record carries the author id and the viewer id as well, so the same account
    // can be walked on the author's side and on the learner's.
    auto self = test_support::userRecord(kWalkerId, QStringLiteral("林"));
    self->authorId = kWalkerAuthorId;
    self->viewerId = kWalkerId;
    // The answer is scripted for every call and not just for the next, as the walk returns to the
    // same pages many times and they may ask again.
    server.replyAlways("user", "findSelf", {.body = app_test::jsonText(self->toJson())});

    // The social tab: notifications, contacts, friend and access requests, invites, seats.
    protocol::Json notices = protocol::Json::array();
    // Three notices, numbered 700 to 702. They are few enough for the list to come to its end,
    // which is what the notifications page waits for.
    for (int index = 0; index < 3; ++index) {
        protocol::AppNotification notice;
        notice.id = 700 + index;
        notice.recipientId = kWalkerId;
        notice.type = protocol::NotificationType::becomeFriends;
        notice.title = QStringLiteral("通知");
        notice.body = QStringLiteral("说明");
        notice.read = true;
        notice.createdAt = kWalkTime;
        notices.push_back(notice.toJson());
    }
    server.replyAlways("notification", "getNotifications", {.body = app_test::jsonText(notices)});
    protocol::Json contacts = protocol::Json::array();
    // The first element is written as std::pair so that the list's type can be deduced from it;
    // the second, in bare braces, is then converted to that type.
    for (const auto &[id, user] : {std::pair{1, kWalkedLearnerId}, {2, kWalkedOtherId}}) {
        protocol::Contact contact;
        contact.id = id;
        contact.contactById = kWalkerId;
        contact.contactedId = user;
        // The contact carries the other person's whole record, since the name shown is read from
        // there and the contact itself has only ids.
        contact.contacted = test_support::learnerRecord(user, QStringLiteral("小红"));
        contacts.push_back(contact.toJson());
    }
    server.replyAlways("socialize", "getContactsFromDatabase",
                       {.body = app_test::jsonText(contacts)});
    protocol::Json requests = protocol::Json::array();
    // Two requests from two different people; the friend requests page counts as shown once it has
    // exactly two tiles.
    for (const auto &[id, from] : {std::pair{501, kWalkedLearnerId}, {502, kWalkedOtherId}}) {
        const auto event =
            app_test::friendRequestEvent(id, from, kWalkerId, QStringLiteral("小明"));
        // The helper builds a whole event, as a push would bring it. The list call answers with
        // bare requests, so only the request inside is taken.
        requests.push_back(event.friendRequest->toJson());
    }
    server.replyAlways("socialize", "findMyFriendRequests", {.body = app_test::jsonText(requests)});
    auto pending =
        accessRequest(40, 4, protocol::AccessRequestStatus::pending, QStringLiteral("请通过"));
    // The request gets its product with it, which puts the product's name from outside on the row
    // beside the message.
    pending->spectrumProduct = walkedProduct();
    pending->requestedAt = kWalkTime;
    server.replyAlways("spectrumAccess", "getPendingAccessRequests",
                       {.body = listJson<protocol::SpectrumAccessRequest>({pending})});
    protocol::AuthorInviteCode code;
    code.id = 1;
    code.authorId = kWalkerAuthorId;
    code.code = QStringLiteral("ABCD1234");
    code.createdAt = kWalkTime;
    code.usedCount = 2;
    server.replyAlways("user", "getMyInviteCodes",
                       {.body = app_test::jsonText(protocol::Json::array({code.toJson()}))});
    // Adjacent raw literals are joined into one, so the three pieces make a single JSON object;
    // the commas between fields stand at the ends of the pieces.
    server.replyAlways("user", "getInviteStats",
                       {.body = R"({"currentLevel":3,"currentBonusRate":0.2,)"
                                R"("activeInvitedCount":4,"totalRebateEarned":90,)"
                                R"("nextLevelRequirement":6})"});
    protocol::SpectrumProducts products;
    products.spectrumProducts = {walkedProduct()};
    server.replyAlways("spectrumProduct", "getOnesProducts",
                       {.body = app_test::jsonText(products.toJson())});
    // No one holds a seat yet, so the seat lists load empty and the learner still has a seat
    // button to press.
    server.replyAlways("spectrumAccess", "getViewerAccesses", {.body = "[]"});
    server.replyAlways("spectrumAccess", "getSpectrumAccesses", {.body = "[]"});
    server.replyAlways("spectrumAccess", "quoteSeatFeeByProduct",
                       {.body = R"({"seatFeePoints":30})"});
    // One user for any search text: what the walk types into the sheet does not choose the answer.
    server.replyAlways(
        "socialize", "searchUser",
        {.body = app_test::jsonText(
             test_support::learnerRecord(kWalkedOtherId, QStringLiteral("小红"))->toJson())});

    // The learner's side: his copies, the search and its request.
    server.replyAlways("viewerAccess", "getAccesses",
                       {.body = listJson<protocol::LearningSpectrum>(
                            {learningCopy(12, 3, QStringLiteral("函数")),
                             learningCopy(13, 5, QStringLiteral("几何"))})});
    // He has asked for nothing so far, which leaves the first product found with a request button
    // to press.
    server.replyAlways("spectrumAccess", "getMyAccessRequests", {.body = "[]"});
    // Two results, and the search step waits for exactly two rows. Change both together.
    server.replyAlways("spectrumProduct", "searchSpectrumProducts",
                       {.body = listJson<protocol::SpectrumProductSearchResult>(
                            {product(5, 50, QStringLiteral("函数"), QStringLiteral("说明")),
                             product(6, 60, QStringLiteral("几何"), QStringLiteral("说明"))})});

    // The data tab.
    server.replyAlways("authorAnalytics", "getDashboardStats", {.body = walkedDashboardJson()});
    server.replyAlways("authorAnalytics", "getSpectrumStudents", {.body = walkedStudentsJson()});

    // The author's side: his spectrum, its publishing.
    protocol::SeatFeeQuoteResult quote;
    quote.seatFeePoints = 21;
    server.replyAlways("spectrumAccess", "quoteSeatFeeBySpectrum",
                       {.body = app_test::jsonText(quote.toJson())});

    // The account: balance and history with remarks.
    protocol::AuthorBalance balance;
    balance.balance = 85;
    server.replyAlways("user", "getAuthorBalance", {.body = app_test::jsonText(balance.toJson())});
    // Three records, each with the remark. The history page waits for three, and the tooltip check
    // then visits every row of the list.
    server.replyAlways(
        "user", "getBalanceTransactions",
        {.body = app_test::balanceHistoryJson(3, protocol::BalanceTransactionType::seatFee,
                                              kWalkTime, QStringLiteral("备注"))});
}

// Where the pointer rests on a page for the tooltips of its texts from outside.
using ToolTipPlaces = std::function<QList<std::pair<QWidget *, QPoint>>(QWidget *page)>;

// The fixture of the walk, run once for each window size. The steps are public for a reason: the
// table's lambdas stand in the test's body, which belongs to a class derived from this one, and
// C++ does not let a derived class reach protected members through a reference to its base.
class OutsideTextWalkTest : public app_test::AuthorWindowTest,
                            public testing::WithParamInterface<QSize> {
protected:
    OutsideTextWalkTest()
        : AuthorWindowTest(kWalkerId, kWalkerAuthorId, walkedSpectrum()) {}

    // Everything here has to be in place before launch, which the test calls later: the first
    // pages ask the server as soon as they open. The base's set-up comes first, then the replies
    // and settings.
    void SetUp() override {
        AuthorWindowTest::SetUp();
        scriptEveryPage(server);
        // The first-use manifesto met before: it does not greet him on every visit home.
        app::openPreferences()->setValue(
            app::firstUseManifestoShownKey(kWalkerId.toString(QUuid::WithoutBraces)), true);
        // The scripted replies hold short words such as 函数. This call is what makes the server
        // send long texts in their place, so the records above stay readable.
        server.answerOutsideTextsWith(test_support::longOutsideTexts());
    }

public:
    // The steps the table's rows take.
    using AuthorWindowTest::running;
    using AuthorWindowTest::topOverlay;
    using AuthorWindowTest::visible;
    using AuthorWindowTest::window;

    // The home's tab at this index of its bar, pressed; the toast layer lets presses through
    // to the bar, so the press goes to the item itself.
    void openHomeTab(int index) {
        // A failed wait ends only this step, not the row that called it. The row goes on and fails
        // in turn at the page it waits for.
        app::SignedHomePage *home = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            home = visible<app::SignedHomePage>();
            return home && home->navigationBar() &&
                   app_test::placed(home->navigationBar()->item(index));
        }));
        // The item was last looked up inside the wait, so it is asked for again here and not kept
        // from before.
        QTest::mouseClick(home->navigationBar()->item(index), Qt::LeftButton);
        test_support::drainEvents();
    }

    // The widget of the type once `ready` holds for it; null, with a failure, when it never does.
    template <class T>
    T *awaitShown(
        const char *what, const std::function<bool(T *)> &ready = [](T *) { return true; }) {
        // The widget is looked up afresh at each try, because a page may replace it while it
        // loads. What is returned is the one for which `ready` has just held, so callers need not
        // check it again, only test for null.
        T *found = nullptr;
        if (!waitUntil([&] {
                found = visible<T>();
                return found && ready(found);
            })) {
            // A plain failure and not a fatal one: the walk goes on to the next page, and the path
            // tells where this one got stuck.
            ADD_FAILURE() << what << " never shows, at " << topPath().toStdString();
            return nullptr;
        }
        return found;
    }

    // The social tab's contacts, the learners' section opened.
    social::ContactsView *openContacts() {
        // The sequence is the social tab, the second of its inner tabs, then the learners'
        // section. Each step waits for the widget it will press to be laid out, since a click is
        // aimed by geometry.
        social::Socializes *tab = app_test::openSocialTab(*running);
        if (!tab || !waitUntil([&] { return app_test::placed(tab->tabs()->bar()); }))
            return nullptr;
        // The tab's rectangle is measured within the bar, so the click is given to the bar at that
        // point.
        app_test::clickAt(tab->tabs()->bar(), Qt::LeftButton, tab->tabs()->tabRect(1).center());
        auto *contacts = awaitShown<social::ContactsView>("the contacts", [](auto *view) {
            return view->shown() == QStringLiteral("list") &&
                   app_test::placed(view->learnersSection()->header());
        });
        // The header toggles the section, and a section left open by an earlier visit would be
        // closed by another click.
        if (contacts && !contacts->learnersSection()->isExpanded())
            app_test::clickAt(contacts->learnersSection()->header());
        return contacts;
    }

    // A tile of the contacts' links pressed.
    void pressContactsLink(const QString &objectName) {
        // Only the press is done here. The caller waits for the page it should open, so a press
        // that leads nowhere is reported there.
        social::ContactsView *contacts = openContacts();
        if (contacts &&
            !pressOnceShown([&] { return contacts->findChild<ui::Tile *>(objectName); }))
            ADD_FAILURE() << objectName.toStdString() << " never shows";
    }

    // The widget `find` finds pressed once it shows whole in the window. The contacts build
    // their list again as the counts of its links arrive, so it is found again each time.
    bool pressOnceShown(const std::function<QWidget *()> &find) {
        // Presses a widget that may be destroyed and built again while it is awaited. Events are
        // drained before each lookup, so a pending rebuild happens first and the pointer just
        // found is still good when the wait ends and the click follows.
        QWidget *found = nullptr;
        if (!waitUntil([&] {
                test_support::drainEvents();
                found = find();
                // Visible is not enough: before its layout has run a widget can be visible with an
                // empty rectangle, and one scrolled partly out of the window could take the click
                // at a point nobody can reach.
                return found && found->isVisible() && !found->geometry().isEmpty() &&
                       app_test::insideItsWindow(found);
            }))
            return false;
        app_test::clickAt(found);
        return true;
    }

    // The author's dashboard on the data tab, the switch turned to his side.
    spectrum_management::AuthorDashboardView *openDashboard() {
        // Works from either side of the data tab. The switch flips between the sides, so it is
        // pressed only when the dashboard is not already showing.
        spectrum_management::DataPage *page = app_test::openDataTab(*running);
        if (!page)
            return nullptr;
        if (!visible<spectrum_management::AuthorDashboardView>())
            app_test::clickAt(page->clientSwitch());
        return awaitShown<spectrum_management::AuthorDashboardView>(
            "the dashboard",
            [](auto *view) { return view->tabs() && app_test::placed(view->tabs()); });
    }

    // The dashboard's tab at this index.
    QWidget *openDashboardTab(int index) {
        // Returns the whole dashboard and not the tab's own view, so the checks also cover the bar
        // and what stands around it. The caller waits for the tab's content itself.
        auto *view = openDashboard();
        if (!view)
            return nullptr;
        app_test::clickAt(view->tabs()->bar(), Qt::LeftButton,
                          view->tabs()->tabRect(index).center());
        return view;
    }

    // The home's spectrum tab on the learner's side.
    learning::ViewerClient *openLearnerHome() {
        // The tab at index 1 serves both sides, the author's list as well as the learner's home;
        // the helper then brings up the learner's.
        openHomeTab(1);
        return app_test::openLearnerHome(*running);
    }

    // The learner's search from his home, once it lists both products found.
    learning::SearchSpectrumProductPage *searchProducts() {
        learning::ViewerClient *home = openLearnerHome();
        // Without a home there is nothing to type into, so null is carried on to the check below,
        // which reports it.
        auto *search =
            home ? app_test::sendSearchFromHome(*running, home, QStringLiteral("函数")) : nullptr;
        if (!search || !waitUntil([&] { return search->rows().size() == 2; })) {
            ADD_FAILURE() << "the search's rows";
            return nullptr;
        }
        return search;
    }

    // The top page of the stack, or the overlay over it.
    QWidget *shownPage() const {
        // The overlay comes first because a dialog or a sheet leaves the page under it at the top
        // of the stack, and the checks are meant for what the user faces.
        if (ui::Overlay *overlay = topOverlay())
            return overlay;
        return running->window->app()->pageStack()->topPage();
    }

protected:
    // The path alone does not prove it: a panel or a dialog may be open over the home while the
    // path is already \"/\". The loop below relies on this to go on closing overlays there.
    bool atHome() const {
        return topPath() == QStringLiteral("/") && ui::Overlay::openOverlays(window()).isEmpty() &&
               visible<app::SignedHomePage>();
    }

    // Back to the home as the user goes back: Escape closes what is open over the page, the
    // page's back button leaves it.
    void backToHome() {
        // Each round undoes one thing, an overlay or a page. The limit of 12 makes a page that
        // will not leave end in the assertion below instead of an endless loop.
        for (int step = 0; step < 12 && !atHome(); ++step) {
            // A page or a sheet still sliding has a passing place, and the back button is chosen
            // by where it is.
            test_support::finishAnimations(window());
            const auto open = ui::Overlay::openOverlays(window());
            // An overlay under the page (a sheet that opened it) waits for the page to go.
            if (!open.isEmpty() && open.last()->isVisible()) {
                // The key goes to the window and not to a chosen widget, so it lands where the
                // focus is, as a real press would.
                QTest::keyClick(window()->windowHandle(), Qt::Key_Escape);
                // The result is not looked at: an overlay that stays open uses up a round, and the
                // loop tries again.
                waitUntil([&] { return ui::Overlay::openOverlays(window()).size() < open.size(); });
                continue;
            }
            app::FBackButton *back = nullptr;
            // The loop does not stop at the first match, so of several buttons laid out in view
            // the last one found is pressed.
            for (auto *shown : window()->findChildren<app::FBackButton *>())
                if (app_test::placed(shown->button()))
                    back = shown;
            if (!back)
                break;
            // A node's page leaves within its map's route: the button goes with the page.
            const QString from = topPath();
            // The click may destroy the page along with its button. The guarded pointer turns null
            // then, where a plain one would be read after its widget is gone.
            const QPointer<app::FBackButton> pressed(back);
            app_test::clickAt(back->button());
            // Any of three signs ends the wait: another path, the button destroyed, or the button
            // hidden.
            waitUntil([&] { return topPath() != from || !pressed || !pressed->isVisible(); });
        }
        // Gathered before the final wait, so that a failure names what was still open when the
        // rounds ended.
        QStringList open;
        for (ui::Overlay *overlay : ui::Overlay::openOverlays(window()))
            open << app_test::describeWidget(overlay);
        ASSERT_TRUE(waitUntil([&] { return atHome(); }))
            << "back at the home from " << topPath().toStdString() << ", "
            << open.join(u',').toStdString() << " open";
    }

    // The window as the gallery's picture of this name, light and dark.
    void saveGalleryShots(const char *name) {
        // Leaves the window in the light theme it started with, so the pages walked next are
        // checked and pictured in light again.
        ASSERT_NO_FATAL_FAILURE(
            app_test::saveGalleryShot(window(), QString::fromLatin1(name), false));
        ASSERT_TRUE(app_test::switchThemeAtOnce(*running, app::AppThemeModeOption::dark));
        ASSERT_NO_FATAL_FAILURE(
            app_test::saveGalleryShot(window(), QString::fromLatin1(name), true));
        ASSERT_TRUE(app_test::switchThemeAtOnce(*running, app::AppThemeModeOption::light));
    }

    // Every check of a page, each failure named by the page.
    void checkPage(const char *page, QWidget *root, const ToolTipPlaces &toolTips = {}) {
        // Positions are measured only after animations have ended and queued layout has run; a
        // page caught half-way in would count as reaching past the edge. The faults are reported
        // without stopping, so one run lists what is wrong on every page.
        test_support::finishAnimations(window());
        test_support::drainEvents();
        // Prints at most eight faults of a check and then the number left: 11 faults give eight
        // lines and \"and 3 more\". With no faults it prints nothing.
        const auto report = [&](const char *check, const QStringList &faults) {
            for (const QString &fault : faults.mid(0, 8))
                ADD_FAILURE() << page << " (" << check << "): " << fault.toStdString();
            if (faults.size() > 8)
                ADD_FAILURE() << page << " (" << check << "): and " << faults.size() - 8 << " more";
        };
        // The edge is checked for the whole window, the buttons and texts only under the given
        // root, as a page covered by an overlay has buttons that are rightly out of reach.
        report("past the edge", app_test::widgetsPastTheEdge(window()));
        report("buttons", app_test::buttonsOutOfReach(root));
        // The predicate tells the long texts of the server from the program's own, so a name cut
        // short with dots is accepted and a label of the program is not.
        report("own texts", app_test::ownTextsCut(root, test_support::showsLongOutsideText));
        // Toasts are collected apart, from the areas and from the window's layer, because they
        // need not be children of the page or overlay being checked.
        QStringList toasts;
        for (auto *area : window()->findChildren<ui::ToastArea *>())
            for (QWidget *toast : area->toasts())
                toasts << app_test::ownTextsCut(toast, test_support::showsLongOutsideText);
        if (auto *layer = ui::ToastLayer::of(window()))
            for (QWidget *toast : layer->toasts())
                toasts << app_test::ownTextsCut(toast, test_support::showsLongOutsideText);
        report("toasts", toasts);
        // A row that gives no places leaves the function empty, and calling an empty std::function
        // would throw.
        if (toolTips)
            report("tooltips", app_test::toolTipsTooWide(toolTips(root)));
    }
};

// A page of the walk: how the user reaches it from the home, by clicks and keys; what it shows
// once it has what the walk looks at (null, with a failure, when it never does); where the
// pointer rests for the tooltips of its texts from outside, if it gives them; the gallery's name
// of its picture, light and dark, if it has one.
struct WalkedPage {
    const char *name;
    std::function<QWidget *(OutsideTextWalkTest &)> reach;
    // A row that has a picture but no tooltips writes {} here, since the members are filled in
    // order.
    ToolTipPlaces toolTips = {};
    const char *gallery = nullptr;
};

// The walk goes in one window: a refused sign-in, the sign-in itself, then the table row by row.
// Each row begins at the home and the test returns there after it. What a page leaves switched,
// such as the side of the data tab, carries over to later rows, which is why the steps look before
// they toggle.
TEST_P(OutsideTextWalkTest, EveryPageKeepsOutsideTextInBoundsAndItsOwnTextWhole) {
    const WalkedPage pages[] = {
        {"notifications",
         [](OutsideTextWalkTest &t) -> QWidget * {
             t.openHomeTab(2);
             return t.awaitShown<social::NotificationListView>(
                 "the notifications", [](social::NotificationListView *view) {
                     // The footer says \"end\" once the list has no more to load, so the check
                     // does not run over a half-filled list.
                     return view->footer() == QStringLiteral("end") &&
                            app_test::placed(view->list());
                 });
         }},
        {"contacts", [](OutsideTextWalkTest &t) -> QWidget * { return t.openContacts(); }},
        {"add contact",
         [](OutsideTextWalkTest &t) -> QWidget * {
             social::Socializes *tab = app_test::openSocialTab(*t.running);
             // The sheet is wanted only if the social tab opened, hence the null carried through.
             social::AddContactSheet *sheet =
                 tab ? app_test::openAddContactSheet(*t.running, tab) : nullptr;
             if (!sheet)
                 return nullptr;
             app_test::commitText(QStringLiteral("小红"));
             app_test::clickAt(sheet->searchButton());
             // The add button does not exist until the search has answered, so it is tested for
             // null before its place is asked.
             if (!waitUntil(
                     [&] { return sheet->addButton() && app_test::placed(sheet->addButton()); })) {
                 ADD_FAILURE() << "the found user";
                 return nullptr;
             }
             // The overlay is returned and not the sheet's content, so the checks cover its frame
             // too.
             return t.topOverlay();
         },
         {},
         "add-contact-long-name"},
        {"friend requests",
         [](OutsideTextWalkTest &t) -> QWidget * {
             t.pressContactsLink(QStringLiteral("newFriendsTile"));
             // Two tiles, one for each request the server was given.
             return t.awaitShown<social::AddFriendRequestPage>(
                 "the friend requests", [](auto *page) { return page->tiles().size() == 2; });
         }},
        {"access requests",
         [](OutsideTextWalkTest &t) -> QWidget * {
             t.pressContactsLink(QStringLiteral("accessRequestsTile"));
             return t.awaitShown<social::AccessRequestManagementPage>(
                 "the access requests", [](auto *page) {
                     // In a generic lambda the type of `page` is a template parameter, so the
                     // compiler needs the word `template` to read findChild<...> as a call with a
                     // type argument.
                     return app_test::placed(
                         page->template findChild<QWidget *>(QStringLiteral("accessRequestItem")));
                 });
         }},
        {"invites",
         [](OutsideTextWalkTest &t) -> QWidget * {
             t.pressContactsLink(QStringLiteral("inviteCodesTile"));
             return t.awaitShown<social::InviteCodeManagementPage>("the invites", [](auto *page) {
                 // Both are needed: the page may have stopped loading before its row is laid out.
                 return !page->loading() && app_test::placed(page->template findChild<QWidget *>(
                                                QStringLiteral("inviteCodeRow")));
             });
         },
         {},
         "invites-long-code"},
        {"seats",
         [](OutsideTextWalkTest &t) -> QWidget * {
             social::ContactsView *contacts = t.openContacts();
             if (!contacts)
                 return nullptr;
             // The button is looked up from the section's content at every try, so a rebuilt list
             // does not leave a stale one to click.
             if (!t.pressOnceShown([&] {
                     return contacts->learnersSection()->content()->findChild<ui::Button *>(
                         QStringLiteral("manageSeats"));
                 })) {
                 ADD_FAILURE() << "the learner's seat button";
                 return nullptr;
             }
             // The returned dialog is not needed, only the wait for its list. If it never comes,
             // the failure is already recorded and whatever overlay is on top is returned.
             t.awaitShown<seats::SeatGrantDialog>("the seats", [](auto *dialog) {
                 return dialog->list() && dialog->list()->loaded();
             });
             return t.topOverlay();
         }},
        {"learner home", [](OutsideTextWalkTest &t) -> QWidget * { return t.openLearnerHome(); }},
        {"product search", [](OutsideTextWalkTest &t) -> QWidget * { return t.searchProducts(); }},
        {"access request dialog",
         [](OutsideTextWalkTest &t) -> QWidget * {
             learning::SearchSpectrumProductPage *search = t.searchProducts();
             if (!search)
                 return nullptr;
             // The control is found by its name as a plain widget and then cast, so a first row
             // showing something other than a button here gives null and not a wrong press.
             auto *ask = qobject_cast<ui::Button *>(
                 search->rows().first()->findChild<QWidget *>(QStringLiteral("accessControl")));
             if (!app_test::pressInView(ask)) {
                 ADD_FAILURE() << "the row's request button";
                 return nullptr;
             }
             return t.awaitShown<ui::Dialog>("the request dialog");
         }},
        {"data: seats",
         [](OutsideTextWalkTest &t) -> QWidget * {
             QWidget *view = t.openDashboardTab(0);
             // The && is taken before the ?:, so the dashboard is returned only when it opened and
             // the tab's view showed as well.
             return view && t.awaitShown<spectrum_management::SeatUsageView>("the seats tab")
                        ? view
                        : nullptr;
         }},
        {"data: consumption",
         [](OutsideTextWalkTest &t) -> QWidget * {
             QWidget *view = t.openDashboardTab(1);
             return view && t.awaitShown<spectrum_management::ConsumptionChartView>(
                                "the consumption tab")
                        ? view
                        : nullptr;
         }},
        {"data: activity",
         [](OutsideTextWalkTest &t) -> QWidget * {
             QWidget *view = t.openDashboardTab(2);
             return view && t.awaitShown<spectrum_management::StudentActivityView>(
                                "the activity tab",
                                [](auto *activity) {
                                    // The emptiness is tested first, since the next line reads the
                                    // first entry.
                                    return !activity->ranking().isEmpty() &&
                                           app_test::placed(activity->ranking()[0]);
                                })
                        ? view
                        : nullptr;
         }},
        {"data: students",
         [](OutsideTextWalkTest &t) -> QWidget * {
             if (!t.openDashboardTab(2))
                 return nullptr;
             auto *activity = t.awaitShown<spectrum_management::StudentActivityView>(
                 "the activity tab", [](auto *view) {
                     return !view->ranking().isEmpty() && app_test::placed(view->ranking()[0]);
                 });
             // The students page has no tab of its own: pressing a spectrum in the activity
             // ranking opens it, so this row repeats the way of the row before.
             if (!activity || !app_test::pressInView(activity->ranking()[0]))
                 return nullptr;
             return t.awaitShown<spectrum_management::TeacherSpectrumStudentsPage>("the students");
         }},
        {"data: learner's own",
         [](OutsideTextWalkTest &t) -> QWidget * {
             spectrum_management::DataPage *page = app_test::openDataTab(*t.running);
             if (!page)
                 return nullptr;
             // The rows before leave the data tab on the author's side. The switch is pressed only
             // if the learner's view is not up, as pressing it again would turn back.
             if (!t.visible<spectrum_management::StudentDataView>())
                 app_test::clickAt(page->clientSwitch());
             return t.awaitShown<spectrum_management::StudentDataView>(
                 "the learner's data", [](auto *view) { return view->grid() != nullptr; });
         }},
        {"author's products",
         [](OutsideTextWalkTest &t) -> QWidget * {
             auto *view = t.openDashboard();
             // The grid comes with its own reply, later than the dashboard's tabs, so it is
             // awaited apart from them.
             if (!view ||
                 !waitUntil([&] { return view->grid() && !view->grid()->cells().isEmpty(); })) {
                 ADD_FAILURE() << "the products' cards";
                 return nullptr;
             }
             // A button below the fold would count as out of reach, so the cards are scrolled into
             // the window before the checks.
             app_test::wheelWholeIntoView(view->grid());
             return view;
         }},
        {"author's spectrums",
         [](OutsideTextWalkTest &t) -> QWidget * {
             t.openHomeTab(1);
             return app_test::openAuthorsList(*t.running);
         }},
        {"publish dialog",
         [](OutsideTextWalkTest &t) -> QWidget * {
             t.openHomeTab(1);
             auto *pager = app_test::openAuthorsList(*t.running);
             if (!pager)
                 return nullptr;
             ui::IconButton *publish = nullptr;
             // The card has icon buttons without text, so the right one is known by its accessible
             // name.
             for (auto *button : pager->cardAt(0)->findChildren<ui::IconButton *>())
                 if (button->accessibleName() == QStringLiteral("发布题谱"))
                     publish = button;
             if (!app_test::placed(publish)) {
                 ADD_FAILURE() << "the card's publish button";
                 return nullptr;
             }
             app_test::clickAt(publish);
             // The advice arrives after the dialog opens and can change its height, so the
             // measuring waits until it is in.
             return t.awaitShown<spectrum_management::PublishSpectrumDialog>(
                 "the publish dialog", [](auto *dialog) {
                     return app_test::placed(dialog->confirmButton()) && !dialog->adviceLoading();
                 });
         }},
        {"map",
         [](OutsideTextWalkTest &t) -> QWidget * {
             t.openHomeTab(1);
             if (!app_test::openAuthorsSpectrum(*t.running, 0, app_test::CardPress::click))
                 return nullptr;
             // Waits for the child node and not just for the page, so the checks see a map with
             // its nodes drawn.
             return app_test::awaitMapWithNode(t.window(), kWalkedChildId) ? t.shownPage()
                                                                           : nullptr;
         }},
        {"problem tabs",
         [](OutsideTextWalkTest &t) -> QWidget * {
             t.openHomeTab(1);
             if (!app_test::openAuthorsSpectrum(*t.running, 0, app_test::CardPress::click) ||
                 !app_test::openNodeFromMap(t.window(), kWalkedProblemId))
                 return nullptr;
             // The tabs view tells when the editor is ready, but the whole page is returned, as
             // the long names may push other parts of it out of place.
             return t.awaitShown<node_editor::ProblemEditorTabsView>(
                        "the problems' tabs",
                        [](auto *view) {
                            return view->editor() && app_test::placed(view->tabs()->bar());
                        })
                        ? t.shownPage()
                        : nullptr;
         },
         {},
         "problem-tabs-long-names"},
        {"flow card",
         [](OutsideTextWalkTest &t) -> QWidget * {
             t.openHomeTab(1);
             if (!app_test::openAuthorsSpectrum(*t.running, 0, app_test::CardPress::click) ||
                 !app_test::openNodeFromMap(t.window(), kWalkedProblemId))
                 return nullptr;
             // One card, for the one segment of the saved flow. Waiting for the canvas alone could
             // pass before the flow is laid out.
             auto *card = t.awaitShown<solution_flow::SolutionFlowPreview>(
                 "the flow card", [](auto *preview) {
                     return preview->canvasArea() &&
                            preview->canvasArea()->canvas()->cards().size() == 1;
                 });
             if (!card)
                 return nullptr;
             // The card stands lower on the node's page, and the buttons on it must be inside the
             // window for the check.
             app_test::wheelWholeIntoView(card);
             return t.shownPage();
         }},
        {"account panel",
         [](OutsideTextWalkTest &t) -> QWidget * {
             t.openHomeTab(1);
             if (!app_test::openAuthorsList(*t.running))
                 return nullptr;
             return app_test::openAccountPanel(*t.running) ? t.topOverlay() : nullptr;
         }},
        {"account page",
         [](OutsideTextWalkTest &t) -> QWidget * {
             t.openHomeTab(1);
             return app_test::openAuthorsList(*t.running) ? app_test::openAccountPage(*t.running)
                                                          : nullptr;
         }},
        {"points history",
         [](OutsideTextWalkTest &t) -> QWidget * {
             t.openHomeTab(1);
             account_panel::AccountView *panel = app_test::openAuthorsList(*t.running)
                                                     ? app_test::openAccountPanel(*t.running)
                                                     : nullptr;
             // The history tile appears only after the panel is open, so it is awaited before it
             // is pressed.
             if (!panel || !waitUntil([&] { return panel->historyTile() != nullptr; }) ||
                 !app_test::pressInView(panel->historyTile()))
                 return nullptr;
             return t.awaitShown<account::BalanceTransactionPage>(
                 "the points history",
                 [](auto *page) { return page->history().records().size() == 3; });
         },
         // Each row's tooltip holds its remark.
         [](QWidget *page) {
             // The cast holds because the checks hand this function the very widget that the row's
             // reach returned, and that is the history page.
             QListView *list = static_cast<account::BalanceTransactionPage *>(page)->list();
             QList<std::pair<QWidget *, QPoint>> rows;
             // The list paints its rows and has no widget for each. A place is therefore the
             // viewport with the middle of the row's rectangle, which visualRect gives in the
             // viewport's coordinates.
             for (int row = 0; row < list->model()->rowCount(); ++row)
                 rows.append(
                     {list->viewport(), list->visualRect(list->model()->index(row, 0)).center()});
             return rows;
         }},
    };

    ASSERT_NO_FATAL_FAILURE(launch(GetParam()));
    // Set before the first toast comes, so that it is still there when the checks measure it.
    app_test::keepToastsShowing(window());
    // The server fails the first sign-in: the program's own message tells it, whole, in a toast
    // (the server's words, long as they are, stay out of it). The toast the user would wait out
    // is taken away after the look.
    server.replyAlways("emailIdp", "login", {.status = 500, .body = R"({"message":"down"})"});
    // Fills in the form and sends it. The page stays open after the refusal, with what was typed
    // still in it.
    ASSERT_NO_FATAL_FAILURE(app_test::sendSignInOnLoginPage(*running));
    ASSERT_TRUE(waitUntil([&] { return !app_test::toastTextsIn(window()).isEmpty(); }))
        << "the refusal is told";
    checkPage("sign-in refused", shownPage());
    // Deleted at once rather than left to expire, so that the refusal does not lie over the pages
    // checked after it.
    for (auto *area : window()->findChildren<ui::ToastArea *>())
        qDeleteAll(area->toasts());
    // Takes the place of the failing reply, so the next press of the same button succeeds.
    server.replyAlways("emailIdp", "login", {.body = app_test::signInRecordJson(kWalkerId)});
    auto *signIn = visible<auth::LoginPage>();
    ASSERT_NE(signIn, nullptr);
    // Only the button is pressed again: the second try goes out with the name and password of the
    // first.
    app_test::clickAt(signIn->passwordView()->submitButton());
    ASSERT_TRUE(waitUntil([&] { return topPath() == QStringLiteral("/"); })) << "signed in";
    ASSERT_TRUE(app_test::reachHomeClosingManifesto(*running));
    for (const WalkedPage &page : pages) {
        SCOPED_TRACE(page.name);
        QWidget *shown = page.reach(*this);
        // A null page has been reported by its row, so it is skipped and the walk goes on.
        if (shown)
            checkPage(page.name, shown, page.toolTips);
        // Only the smaller size makes pictures; otherwise both runs would save under the same
        // names.
        if (shown && page.gallery && GetParam() == QSize(1024, 700))
            ASSERT_NO_FATAL_FAILURE(saveGalleryShots(page.gallery));
        // Runs even when the page never showed, since the way there may have left something open.
        // This failure is fatal, unlike those of the checks: every later row counts on starting at
        // the home.
        ASSERT_NO_FATAL_FAILURE(backToHome());
    }
}

INSTANTIATE_TEST_SUITE_P(WindowSizes, OutsideTextWalkTest,
                         testing::Values(QSize(1024, 700), QSize(1440, 900)),
                         [](const testing::TestParamInfo<QSize> &info) {
                             // Gives names such as 1024x700. Test names may hold only letters,
                             // digits and underscores, so the x stands between the numbers, and
                             // each size must give a different name.
                             return QStringLiteral("%1x%2")
                                 .arg(info.param.width())
                                 .arg(info.param.height())
                                 .toStdString();
                         });

}  // namespace
