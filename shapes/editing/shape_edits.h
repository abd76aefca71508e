#pragma once
// The mouse handler of a shape's glyph widget: a press makes the shape current, takes the
// snapshot an edit starts from and runs the Edit menu's anchor tools (delete, scissor,
// add) on the anchor or segment under the pointer; a double click steps the edit mode;
// the release records what the press and the drag changed as one undo step.
#include <cstdint>

namespace orva {

struct gElement;

// Status texts of the anchor tools (window group 0, status -3).
inline constexpr char kCantAddAnchorText[] = "Can`t add anchor point...";
inline constexpr char kCantRemoveAnchorText[] = "Can`t remove anchor (minimum acceptable points)...";
// The bound of typed places (anchors and the box fields): 2^22, below which the 32-bit
// floats of the anchors still hold every half pixel exactly, so that a place typed on
// any frame the program shows is the place stored.
inline constexpr double kShapeEditLimit = 4194304.0;
// A typed anchor point beyond that bound.
inline constexpr char kAnchorBeyondText[] = "Can`t move anchor point: its X and Y must lie within -4194304 .. 4194304";

// The glyph widget's press and release (the toolkit's button state tells which).
bool ShapeGlyphPress(gElement* glyph, uintptr_t data);

}  // namespace orva
