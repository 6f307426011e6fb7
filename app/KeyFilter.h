#pragma once

#include <QString>

class QKeyEvent;

// What a filtered edit takes from the keyboard, checked one typed character at a time.
enum class KeyFilter {
    Address, // "0" to "9", "." and backspace
    Number,  // "0" to "9" and backspace
    NoSpace, // every character but the space
};

// Whether a key press may reach the edit. Keys that type no character (arrows, Delete, Home, End,
// Tab, Enter, function keys) always pass. Address and number edits also refuse the clipboard
// shortcuts and every other control character, so copy, cut and paste do nothing there from the
// keyboard; the context menu is not a key press and still pastes.
bool KeyAccepted(KeyFilter filter, const QKeyEvent &event);

// The same check for text that an input method commits.
bool TextAccepted(KeyFilter filter, const QString &text);
