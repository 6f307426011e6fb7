#pragma once

#include "ModemView.h"

#include <optional>

// Which of the main controls an event of the operations enables or disables: the image buttons
// search (S), authorization (A) and save (W), the login group, and whether the settings pages
// show. An empty entry leaves the control as it is.
struct ControlState {
    std::optional<bool> search, authorize, save, login, pages;
};

namespace ControlStates {
inline constexpr ControlState kSearchPressed{false, false, false, {}, false};
inline constexpr ControlState kSearchNotSent{true, {}, {}, {}, {}};
inline constexpr ControlState kDiscoveryEnded{true, true, {}, true, {}};
inline constexpr ControlState kBusy{false, false, false, {}, {}}; // authorization or save started
inline constexpr ControlState kAuthorizationFailed{true, true, {}, {}, {}};
inline constexpr ControlState kAuthorized{true, true, true, {}, true};
inline constexpr ControlState kSaveFailed{true, true, true, {}, {}};
inline constexpr ControlState kBackToStart{true, false, false, {}, false}; // committed, or firmware done
} // namespace ControlStates

inline void ApplyControlState(ModemView &view, const ControlState &state)
{
    const auto set = [&view](std::optional<bool> enabled, std::initializer_list<Control> controls) {
        if (enabled)
            for (Control c : controls)
                view.SetEnabled(c, *enabled);
    };
    set(state.search, {Control::BitBtnSearch});
    set(state.authorize, {Control::BitBtnID});
    set(state.save, {Control::BitBtnSave});
    set(state.login, {Control::LabelLogin, Control::LabelPassword, Control::EditLogin, Control::EditPassword});
    if (state.pages)
        view.SetPagesVisible(*state.pages);
}
