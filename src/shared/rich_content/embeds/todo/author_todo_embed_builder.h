#pragma once

// The chip of a to-do mark: coloured by its type, struck through once resolved. Marks are their
// author's notes: without a signed-in author, or for another author's mark, the chip takes no
// room and the mark copies as nothing.

#include "lib/rich_text/editor/embed_builder.h"
#include "lib/state/state.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace rich_text {
class Controller;
}

namespace rich_content {

// What a tap on a chip runs: the editor widget, its controller and the mark's embed node.
using TodoTap = std::function<QCoro::Task<void>(QWidget *context, rich_text::Controller *controller,
                                                const rich_text::EmbedNode *node)>;

// The signed-in user's "author_id" hash; none without a user or without an author id.
std::optional<std::int64_t> currentTodoAuthorHash(state::Container &container);

class AuthorTodoEmbedBuilder : public rich_text::EmbedBuilder {
public:
    // `container`: whose signed-in user and to-do types the chips show. `onTap` makes the chips
    // of editable editors open their mark.
    explicit AuthorTodoEmbedBuilder(std::weak_ptr<state::Container> container, TodoTap onTap = {});

    std::string key() const override;
    // "[TODO: <content>]", "[TODO]" for an unreadable mark, nothing for a hidden one.
    QString toPlainText(const rich_text::EmbedValue &value) const override;
    std::unique_ptr<rich_text::EmbedView>
    build(const rich_text::EmbedContext &context) const override;

    const TodoTap &onTap() const { return onTap_; }

private:
    std::weak_ptr<state::Container> container_;
    TodoTap onTap_;
};

}  // namespace rich_content
