#pragma once

// The "/todo" shortcut that every rich-text editor offering to-do marks shares: typed just before
// the caret, it is taken out and the editor opens the to-do dialog there.

namespace rich_text {
class Controller;
}  // namespace rich_text

namespace rich_content {

// "/todo" typed just before a collapsed caret is removed, the caret left where it began. True
// when it was there.
bool takeTodoTrigger(rich_text::Controller &controller);

}  // namespace rich_content
