#pragma once

// The home's data tab, "数据界面": the author's dashboard for a user working as an author, else
// the learner's own data. Authors get the author/learner switch in the header; the home puts the
// account menu at its start.

#include "lib/state_widgets/consumer.h"

#include <QWidget>

namespace ui {
class Header;
class Scaffold;
}  // namespace ui

namespace app {
class ClientSwitch;
}

namespace spectrum_management {

class DataPage : public QWidget {
    Q_OBJECT

public:
    explicit DataPage(QWidget *parent = nullptr);

    ui::Header *header() const { return header_; }
    // Null unless the user is an author.
    app::ClientSwitch *clientSwitch() const { return switch_; }
    // The AuthorDashboardView or the StudentDataView.
    QWidget *body() const { return body_; }

private:
    enum class Body { none, author, learner };

    void refresh();

    state::Consumer consumer_;
    ui::Scaffold *scaffold_;
    ui::Header *header_;
    app::ClientSwitch *switch_ = nullptr;
    QWidget *body_ = nullptr;
    Body shown_ = Body::none;
};

}  // namespace spectrum_management
