#pragma once

#include "Fields.h"
#include "ModemView.h"

#include <QString>
#include <array>
#include <cstdint>

// What the keyboard may type into a field's edit.
enum class InputFilter {
    None,
    Address, // "0" to "9", "." and backspace
    Number,  // "0" to "9" and backspace
    NoSpace, // every character but the space
};

// The control of the settings pages that shows a field.
struct FieldControl {
    Field field;
    Control control;         // a flag's radio button checked for "1", the protocol's combo box
    int typingLimit;         // characters the edit takes from the keyboard; 0 for no edit
    InputFilter filter;
    const char16_t *initial; // the edit's text at start-up
};

inline constexpr std::array<FieldControl, 17> kFieldControls{{
    {Field::User, Control::EditLogin, 15, InputFilter::NoSpace, u"Admin"},
    {Field::Password, Control::EditPassword, 8, InputFilter::NoSpace, u"1"},
    {Field::ServerIP, Control::EditServerIP, 15, InputFilter::Address, u"192.168.11.3"},
    {Field::ServerPort, Control::EditServerPort, 5, InputFilter::Number, u"5001"},
    {Field::IP, Control::EditIP, 15, InputFilter::Address, u"192.168.11.2"},
    {Field::ModemPort, Control::EditModemPort, 5, InputFilter::Number, u"5000"},
    {Field::SubNet, Control::EditSubNet, 15, InputFilter::Address, u"255.255.255.0"},
    {Field::GateWay, Control::EditGateWay, 15, InputFilter::Address, u"192.168.11.1"},
    {Field::DHCP, Control::RadioButtonDHCP, 0, InputFilter::None, u""},
    {Field::DNS, Control::RadioButtonDNS, 0, InputFilter::None, u""},
    {Field::DNSServerIP, Control::EditDNSServerIP, 15, InputFilter::Address, u""},
    {Field::DomainName, Control::EditDomaneName, 32, InputFilter::None, u""},
    {Field::SysNumber, Control::EditSys, 3, InputFilter::Number, u"1"},
    {Field::ObjNumber, Control::EditObj, 4, InputFilter::Number, u"1"},
    {Field::ProtocolCode, Control::ComboBoxProtocol, 0, InputFilter::None, u""},
    {Field::SerialNumber, Control::EditSerNObj, 8, InputFilter::Number, u"00000000"},
    {Field::TestPeriod, Control::EditTest, 5, InputFilter::Number, u"120"},
}};

// The radio button of a flag's pair that is checked when the flag is 0.
constexpr Control FlagOffButton(Control flag)
{
    return flag == Control::RadioButtonDHCP ? Control::RadioButtonStatic : Control::RadioButtonIP;
}

// The field shown by a control, or nothing.
constexpr const FieldControl *FindFieldControl(Control control)
{
    for (const FieldControl &entry : kFieldControls)
        if (entry.control == control)
            return &entry;
    return nullptr;
}

// ComboBoxProtocol: item 1 "1. RRD" is code 4, item 2 "2. RPI" code 6, item 3 "3. RPI+" code 7.
// A code the tool does not know selects no item; no item, or item 0 "Протокол", is written as 6.
int ProtocolIndexOfCode(uint8_t code);
uint8_t ProtocolCodeOfIndex(int index);

static_assert([] {
    for (std::size_t i = 0; i < kFieldControls.size(); ++i)
        if (kFieldControls[i].field != kFields[i].field)
            return false;
    return true;
}(), "one control per field, in the field order");
