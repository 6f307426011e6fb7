#pragma once

#include "ModemView.h"
#include "SettingsImage.h"

// The settings as the pages show them, taken for one write: the text of each edit, "1" or "0" for
// each flag's radio buttons, and the protocol code of the selected item.
SettingsValues ReadSettingsForm(const ModemView &view);

// Puts the values onto the pages; fields without a value stay as they are.
void ShowSettingsForm(ModemView &view, const SettingsValues &values);
