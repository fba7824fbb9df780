#pragma once

// Choosing a ledger proposition as the premise of an evidence item: a popup behind a small icon
// button, and an inline list with a hint while the ledger offers none.

#include "lib/ui/icon_kind.h"
#include "lib/ui/pressable.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

namespace protocol {
struct SolutionProposition;
}  // namespace protocol

namespace ui {
class Popover;
}  // namespace ui

namespace solution_flow {
class PropositionContentRenderer;
}  // namespace solution_flow

namespace flow_editor {

using PickerPropositions = QList<std::shared_ptr<const protocol::SolutionProposition>>;
using PropositionChosen = std::function<void(const protocol::SolutionProposition &proposition)>;

// Nothing to show: no rich wording and no text.
bool isPickerPropositionEmpty(const protocol::SolutionProposition &proposition);

inline const QString emptyPropositionText = QStringLiteral("（空命题，请先编辑内容）");

namespace detail {

// One proposition on one line after a light bulb. An empty one cannot be chosen.
class PropositionPickerRow : public ui::Pressable {
    Q_OBJECT

public:
    enum class Look { menuItem, bordered };

    PropositionPickerRow(std::shared_ptr<const protocol::SolutionProposition> proposition,
                         Look look, QWidget *parent = nullptr);

    const protocol::SolutionProposition &proposition() const { return *proposition_; }
    bool isEmptyProposition() const { return empty_; }
    solution_flow::PropositionContentRenderer *content() const { return content_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::shared_ptr<const protocol::SolutionProposition> proposition_;
    Look look_;
    bool empty_;
    solution_flow::PropositionContentRenderer *content_;
};

// A glyph in the primary colour with no padding, grounded while hovered.
class PickerGlyphButton : public ui::Pressable {
    Q_OBJECT

public:
    PickerGlyphButton(ui::IconKind icon, QWidget *parent = nullptr);
    ui::IconKind icon() const { return icon_; }
    QSize sizeHint() const override { return {20, 20}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ui::IconKind icon_;
};

class _PropositionPickerButton : public QWidget {
    Q_OBJECT

public:
    _PropositionPickerButton(const QString &tooltip, ui::IconKind icon,
                             PickerPropositions propositions, PropositionChosen onSelected,
                             QWidget *parent = nullptr);

    PickerGlyphButton *button() const { return button_; }
    // The popup open now, if any.
    ui::Popover *menu() const { return menu_; }

private:
    void openMenu();

    PickerPropositions propositions_;
    PropositionChosen onSelected_;
    PickerGlyphButton *button_;
    QPointer<ui::Popover> menu_;
};

class _PropositionPickerDropdown : public QWidget {
    Q_OBJECT

public:
    _PropositionPickerDropdown(PickerPropositions propositions, PropositionChosen onSelected,
                               QWidget *parent = nullptr);

    QList<PropositionPickerRow *> rows() const { return rows_; }

private:
    QList<PropositionPickerRow *> rows_;
};

// The hint while there is nothing to choose, else the inline list.
class _PropositionPickerEmpty : public QWidget {
    Q_OBJECT

public:
    _PropositionPickerEmpty(PropositionChosen onSelected, PickerPropositions propositions,
                            QWidget *parent = nullptr);

    _PropositionPickerDropdown *dropdown() const { return dropdown_; }

private:
    _PropositionPickerDropdown *dropdown_ = nullptr;
};

}  // namespace detail
}  // namespace flow_editor
