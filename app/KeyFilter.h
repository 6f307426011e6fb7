#pragma once

#include "FieldControls.h"

#include <QString>

class QKeyEvent;

// What a filtered edit takes from the keyboard, checked one typed character at a time.
using KeyFilter = InputFilter;

// Whether a key press may reach the edit. Keys that type no character (arrows, Delete, Home, End,
// Tab, Enter, function keys, ctrl+Insert, shift+Insert, shift+Delete) always pass. Address and
// number edits refuse every control character but backspace, among them the characters 3, 22 and
// 24 that ctrl+C, ctrl+V and ctrl+X type, so those shortcuts do nothing there; the context menu is
// not a key press and still pastes.
bool KeyAccepted(KeyFilter filter, const QKeyEvent &event);

// The same check for text that an input method commits.
bool TextAccepted(KeyFilter filter, const QString &text);
