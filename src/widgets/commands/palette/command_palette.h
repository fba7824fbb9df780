#pragma once

// The command palette: a searchable list of every command, opened as a modal over the page it
// wraps with its opening key (Ctrl+K) from anywhere inside that page. Escape closes it; Up and
// Down move the choice; Enter or a click closes it and starts the chosen command.

#include "lib/ui/overlays.h"
#include "widgets/commands/palette/palette_actions.h"

#include <QKeyCombination>
#include <QPointer>
#include <QWidget>

class QLineEdit;
class QPropertyAnimation;

namespace commands {

class PaletteList;

struct PaletteConfig {
    QString hintText;
    QKeyCombination openingKey;
};

// The modal: the query field over the list of matching actions.
class CommandPaletteModal : public ui::Overlay {
    Q_OBJECT

public:
    static constexpr int openMs = 150;
    static constexpr int cardWidth = 560;

    CommandPaletteModal(QWidget *window, std::vector<PaletteAction> actions,
                        const QString &hintText);

    QLineEdit *queryField() const { return query_; }
    // The actions shown for the query, in order, and the one Enter runs (-1: none).
    const std::vector<PaletteAction> &shownActions() const { return shown_; }
    int currentIndex() const;
    QPropertyAnimation *transition() const { return transition_; }
    PaletteList *list() const { return list_; }

    // Closes the palette and starts the action shown at `index`.
    void choose(int index);

protected:
    void layoutContent() override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void applyQuery();
    void applyTheme();

    std::vector<PaletteAction> actions_;
    std::vector<PaletteAction> shown_;
    QWidget *card_;
    QLineEdit *query_;
    PaletteList *list_;
    QPropertyAnimation *transition_ = nullptr;
};

// Wraps a page: its opening key anywhere inside the page opens the modal over it.
class CommandPalette : public QWidget {
    Q_OBJECT

public:
    CommandPalette(QWidget *child, PaletteConfig config, QWidget *parent = nullptr);
    ~CommandPalette() override;

    void setActions(std::vector<PaletteAction> actions) { actions_ = std::move(actions); }
    const std::vector<PaletteAction> &actions() const { return actions_; }
    const PaletteConfig &config() const { return config_; }

    // Opens the modal; does nothing while it is open.
    void open();
    // The open modal, else null.
    CommandPaletteModal *modal() const { return modal_; }
    bool isOpen() const { return modal_ != nullptr; }

    // The palette that wraps the widget, else null.
    static CommandPalette *enclosing(const QWidget *widget);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    PaletteConfig config_;
    std::vector<PaletteAction> actions_;
    QPointer<CommandPaletteModal> modal_;
};

}  // namespace commands
