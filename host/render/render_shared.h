// What the render room's own files share; no other room includes it.
#pragma once

#include "renderer.h"

namespace host {

constexpr double pi = 3.14159265358979323846;

// Whether GDI keeps the string inside its box: then the box alone bounds
// what drawing it changes.
bool stays_in_box(const StringElement& text, const std::string& characters);

// Draws a string element's box and its text through GDI, as much as lies
// in `clip`.
void draw_string(const StringElement& text, const std::string& characters, Canvas& canvas, int left, int top,
                 const Rect& clip);

// The needle turned as `turn` says (for the same left and top).
void draw_turned_needle(const ImageRecord& image, const NeedleElement& needle, const NeedleTurn& turn,
                        Canvas& canvas, int left, int top, const Rect& clip);

// Draws what of the element lies inside any of the clips.
void draw_element_in(const ElementState& state, Canvas& canvas, int left, int top, const Rect* clips, int count);

}  // namespace host
