#pragma once

// The account panel the home's tabs open in a sheet from the left: the brand, for authors the
// balance with recharge and history, then settings, about, feedback, the special statement,
// the agreement and sign-out.

#include "lib/state_widgets/consumer.h"
#include "lib/ui/overlays.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>

class QScrollArea;

namespace ui {
class CircularProgress;
class Tile;
class TileGroup;
}  // namespace ui

namespace account_panel {

// The widest the about dialog's story may be on a screen of this width.
int aboutBodyMaxWidth(int screenWidth);
// The special statement for the year it is shown in.
QString specialStatementText(int year);
// The story told by the about dialog, paragraph by paragraph (rich text of our own).
const QStringList &aboutUsParagraphs();

class AboutUsDialog : public ui::Dialog {
    Q_OBJECT

public:
    explicit AboutUsDialog(QWidget *window);
    QScrollArea *scrollArea() const { return scroll_; }

protected:
    void layoutContent() override;

private:
    QScrollArea *scroll_;
};

void showAboutUsDialog(QWidget *context);

class AccountView : public QWidget {
    Q_OBJECT

public:
    explicit AccountView(QWidget *parent = nullptr);

    QWidget *brandHeader() const { return brand_; }
    // The author's group; none for a learner.
    ui::TileGroup *authorGroup() const { return authorGroup_; }
    ui::Tile *rechargeTile() const { return recharge_; }
    ui::Tile *historyTile() const { return history_; }
    ui::CircularProgress *balanceSpinner() const { return spinner_; }
    // The six tiles, in order.
    const QList<ui::Tile *> &tiles() const { return tiles_; }

private:
    void refresh();
    void buildAuthorGroup();
    QCoro::Task<> recharge();
    void openSettings();
    void openFeedbackCenter();
    void showSpecialStatementDialog();
    void showPrivacyPolicyDialog();
    void showSignOutConfirmDialog();

    state::Consumer consumer_;
    QWidget *brand_ = nullptr;
    ui::TileGroup *authorGroup_ = nullptr;
    ui::Tile *recharge_ = nullptr;
    ui::Tile *history_ = nullptr;
    ui::CircularProgress *spinner_ = nullptr;
    QList<ui::Tile *> tiles_;
    class QVBoxLayout *column_ = nullptr;
};

}  // namespace account_panel
