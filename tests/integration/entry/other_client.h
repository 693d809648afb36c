// Another client of the test's display, holding the keyboard (kept apart: Xlib's macros
// clash with the program's names).
#pragma once

namespace quba::test {
// Grabs the keyboard for the display's root window from a connection of its own; nullptr
// when that fails.
void* HoldKeyboardElsewhere();
// Lets go and closes the connection.
void LetGoOfKeyboard(void* holder);
}  // namespace quba::test
