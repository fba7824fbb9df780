/*
 * Edits a list of tags through one text field and a strip of removable badges. Enter submits the
 * whole text to addTag, while a comma makes handleTextChanged split off the part before it and put
 * the remainder back afterwards. Accepted additions and removals replace tags_, rebuild the badges
 * and report the new list to the callback. Lists arriving through setTags are not reported back,
 * and they are compared with the last list given from outside, not with the one on show.
 */
#include "features/node_editor/tag_input_field.h"

#include "lib/ui/after_frame.h"
#include "lib/ui/badge.h"
#include "lib/ui/buttons.h"
#include "lib/ui/field_style.h"
#include "lib/ui/flow_layout.h"
#include "lib/ui/icons.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/text_field.h"
#include "lib/ui/theme.h"
#include "services/node_editing/node_tags.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace node_editor {

namespace {

// Outside tags are compared by their texts joined with a character no tag holds.
QString keyOf(const QStringList &tags) {
    // The separator keeps the boundaries between tags: without it the lists "a", "bc" and "ab",
    // "c" would have the same key.
    return tags.join(QChar(0x0001));
}

void styleErrorRow(QLabel *icon, QLabel *label) {
    const QColor color = ui::themeOf(label).destructive;
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    const int side = ui::metrics::iconSize - 2;
    // The colour is baked into the pixmap, so a theme change needs a new one; that is why this
    // function is run again by followTheme.
    icon->setPixmap(ui::makeIcon(ui::IconKind::alertCircle, color).pixmap(side, side));
}

}  // namespace

// The initializers rely on the declaration order: inputKey_ is computed from tags_ after the
// parameter was moved into it, and the error icon and label need errorRow_ as their parent.
TagInputField::TagInputField(QStringList tags, std::function<void(const QStringList &)> onChanged,
                             QWidget *parent)
    : QWidget(parent)
    , tags_(std::move(tags))
    , inputKey_(keyOf(tags_))
    , onChanged_(std::move(onChanged))
    , field_(new ui::TextField(QStringLiteral("标签"), this))
    , errorRow_(new QWidget(this))
    , errorIcon_(new QLabel(errorRow_))
    , errorLabel_(ui::plainLabel({}, errorRow_))
    , badges_(new QWidget(this)) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(ui::metrics::spacing, 0, ui::metrics::spacing, 0);
    column->setSpacing(ui::metrics::spacing / 2);
    column->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    column->setSizeConstraint(QLayout::SetMinimumSize);
    column->addWidget(field_);
    field_->setPlaceholder(tagInputHint);
    setFocusProxy(field_);

    auto *errorLayout = new QHBoxLayout(errorRow_);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    errorLayout->setSpacing(4);
    errorLayout->addWidget(errorIcon_);
    errorLayout->addWidget(errorLabel_, 1);
    errorLabel_->setWordWrap(true);
    ui::followTheme(errorRow_, [this] { styleErrorRow(errorIcon_, errorLabel_); });
    styleErrorRow(errorIcon_, errorLabel_);
    errorRow_->hide();
    column->addWidget(errorRow_);

    // The layout installs itself on badges_, and rebuildBadges works through badges_->layout(), so
    // it has to exist before the first rebuild.
    new ui::FlowLayout(badges_, ui::metrics::spacing / 2);
    badges_->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(badges_);
    rebuildBadges();

    connect(field_, &ui::TextField::submitted, this, [this] { addTag(field_->text()); });
    connect(field_->lineEdit(), &QLineEdit::textChanged, this, &TagInputField::handleTextChanged);
}

// inputKey_ does not follow the user's edits. Given A, with B added by the user, another call with
// A alone returns early and B stays; a call with A and B has a new key and is adopted.
void TagInputField::setTags(const QStringList &tags) {
    const QString key = keyOf(tags);
    if (key == inputKey_)
        return;
    inputKey_ = key;
    tags_ = tags;
    setError({});
    rebuildBadges();
}

// A refusal leaves the text and the tags untouched. A tag already in the list counts as success:
// the field is cleared, but nothing is added or reported.
bool TagInputField::addTag(const QString &text) {
    const auto result =
        node_editing::validateNodeTags({text}, node_editing::DimensionWarnings::omit);
    if (!result.errors.isEmpty()) {
        setError(result.errors.first().message);
        return false;
    }
    if (!result.normalizedTags.isEmpty()) {
        const QString &tag = result.normalizedTags.first();
        if (!tags_.contains(tag)) {
            tags_ = QStringList(tags_) << tag;
            rebuildBadges();
            report();
        }
    }
    setError({});
    field_->setText({});
    return true;
}

// Drops every entry equal to the tag, and reports even when there was none.
void TagInputField::removeTag(const QString &tag) {
    QStringList next = tags_;
    next.removeAll(tag);
    tags_ = next;
    rebuildBadges();
    report();
}

// Handles one separator per pass. From "a:1,b:2, c:3" it adds "a:1" and puts back "b:2, c:3"; that
// change brings it here again, which adds "b:2" and leaves "c:3" for the user to finish, provided
// both were accepted. A refusal ends the chain with the remaining text in the field.
void TagInputField::handleTextChanged(const QString &text) {
    static const QRegularExpression separators(QStringLiteral("[,，]"));
    if (!text.contains(separators))
        return;
    QStringList parts = text.split(separators);
    const QString first = parts.takeFirst();
    if (!addTag(first))
        return;  // the text, comma included, stays for correction
    // Full-width separators come back as plain commas, which the next pass splits just the same.
    QString rest = parts.join(QLatin1Char(','));
    const auto firstKept =
        std::find_if(rest.cbegin(), rest.cend(), [](QChar c) { return !c.isSpace(); });
    // Drops the blanks after the comma; if nothing else is left, the search stops at the end and
    // the rest becomes empty.
    rest = rest.mid(firstKept - rest.cbegin());
    // Put back once the field has finished with the change that brought the comma.
    ui::afterFrame(this, [this, rest] {
        field_->setText(rest);
        field_->lineEdit()->setCursorPosition(int(rest.size()));
    });
}

void TagInputField::setError(const QString &error) {
    error_ = error;
    errorLabel_->setText(error);
    errorRow_->setVisible(!error.isEmpty());
}

// takeAt hands the item over to the caller, so both the item and its chip are deleted here; the
// chip takes its badge and button with it.
void TagInputField::rebuildBadges() {
    QLayout *layout = badges_->layout();
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString &tag : tags_) {
        auto *chip = new QWidget(badges_);
        auto *row = new QHBoxLayout(chip);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        row->addWidget(new ui::Badge(tag, ui::BadgeVariant::secondary, chip));
        auto *close = new ui::IconButton(ui::IconKind::close, ui::ButtonVariant::ghost, chip);
        close->setObjectName(QStringLiteral("removeTag"));
        close->setFixedSize(ui::metrics::iconSize + 6, ui::metrics::iconSize + 6);
        // The tag is captured by value, because the loop's reference points into tags_, which
        // removeTag replaces.
        connect(close, &ui::Button::clicked, this, [this, tag] { removeTag(tag); });
        row->addWidget(close);
        layout->addWidget(chip);
    }
    // Hidden when empty, so the strip takes no room in the column.
    badges_->setVisible(!tags_.isEmpty());
}

void TagInputField::report() {
    if (onChanged_)
        onChanged_(tags_);
}

}  // namespace node_editor
