/*
 * Chooses between the author's and the learner's view from the user state and the author switch.
 * The constructor builds the empty frame, and refresh() does the rest: it reads the providers,
 * adds or removes the switch, then replaces the body if the kind of view has changed. Flipping the
 * switch only writes the provider, and the watch on it brings control back to refresh().
 */
#include "features/spectrum_management/dashboard/data_page.h"

#include "features/spectrum_management/dashboard/author_dashboard_view.h"
#include "features/spectrum_management/learner_data/student_data_view.h"
#include "lib/ui/layout.h"
#include "protocol/features/user/user.h"
#include "services/session/providers/session_providers.h"
#include "widgets/shared/client_switch.h"

#include <QTimer>
#include <QVBoxLayout>

namespace spectrum_management {

DataPage::DataPage(QWidget *parent)
    : QWidget(parent)
    , consumer_(this, [this] { refresh(); })
    , scaffold_(new ui::Scaffold(this))
    , header_(new ui::Header(QStringLiteral("数据界面"))) {
    setObjectName(QStringLiteral("DataPage"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold_);
    scaffold_->setHeader(header_);
    // The provider scope is the home's, reached once the page stands in it.
    QTimer::singleShot(0, this, [this] { refresh(); });
}

void DataPage::refresh() {
    const auto &user = consumer_.watch(app::userStateProvider);
    // The state may still be loading or hold a null user; both count as a learner without the
    // switch.
    const bool loaded = user.hasData() && *user.value();
    const bool canAuthor = loaded && (*user.value())->authorId.has_value();
    // Only an author's page depends on the switch; anybody else never works as an author.
    const bool author = canAuthor && consumer_.watch(app::isAuthorProvider);

    if (canAuthor && !switch_) {
        switch_ = new app::ClientSwitch(author, [this](bool value) {
            consumer_.container().notifier(app::isAuthorProvider).setState(value);
        });
        header_->addTrailing(switch_);
    } else if (!canAuthor && switch_) {
        // The member is cleared before the widget is deleted, so it does not point at a deleted
        // switch.
        delete std::exchange(switch_, nullptr);
    }
    if (switch_)
        switch_->setValue(author);

    const Body wanted = author ? Body::author : Body::learner;
    // Staying on the same kind keeps the current view and its state when other user data changes.
    // The first run gets past this because shown_ starts as none.
    if (wanted == shown_)
        return;
    shown_ = wanted;
    body_ = author ? static_cast<QWidget *>(new AuthorDashboardView())
                   : static_cast<QWidget *>(new StudentDataView());
    scaffold_->setBody(body_);
}

}  // namespace spectrum_management
