#pragma once

#include "ModemView.h"

#include <QString>
#include <array>
#include <cstdint>

// How a settings field is kept in the settings image.
enum class FieldEncoding {
    Text,     // the edit's text in code page 1251, NUL-padded to the width
    Flag,     // 0x01 when the radio button is checked, else 0x00
    Byte,     // the decimal value modulo 256
    Word16,   // the low 16 bits of the decimal value, low byte first
    Protocol, // the protocol code of the selected item
    Serial,   // four bytes from the serial number's digits
};

// What the keyboard may type into a field's edit.
enum class InputFilter {
    None,
    Address, // "0" to "9", "." and backspace
    Number,  // "0" to "9" and backspace
    NoSpace, // every character but the space
};

// One field of the settings pages as the window, the image and the read-back know it.
struct SettingsField {
    Control control;
    int width;               // bytes in the image
    int typingLimit;         // characters the edit takes from the keyboard; 0 for no edit
    InputFilter filter;
    const char16_t *initial; // the edit's text at start-up
    FieldEncoding encoding;
    int emptyValue;          // Byte and Word16: what an empty edit stands for
};

// The settings image in field order: image byte i goes to modem address 25 + i.
inline constexpr std::array<SettingsField, 17> kSettingsFields{{
    {Control::EditLogin, 15, 15, InputFilter::NoSpace, u"Admin", FieldEncoding::Text, 0},
    {Control::EditPassword, 8, 8, InputFilter::NoSpace, u"1", FieldEncoding::Text, 0},
    {Control::EditServerIP, 15, 15, InputFilter::Address, u"192.168.11.3", FieldEncoding::Text, 0},
    {Control::EditServerPort, 5, 5, InputFilter::Number, u"5001", FieldEncoding::Text, 0},
    {Control::EditIP, 15, 15, InputFilter::Address, u"192.168.11.2", FieldEncoding::Text, 0},
    {Control::EditModemPort, 5, 5, InputFilter::Number, u"5000", FieldEncoding::Text, 0},
    {Control::EditSubNet, 15, 15, InputFilter::Address, u"255.255.255.0", FieldEncoding::Text, 0},
    {Control::EditGateWay, 15, 15, InputFilter::Address, u"192.168.11.1", FieldEncoding::Text, 0},
    {Control::RadioButtonDHCP, 1, 0, InputFilter::None, u"", FieldEncoding::Flag, 0},
    {Control::RadioButtonDNS, 1, 0, InputFilter::None, u"", FieldEncoding::Flag, 0},
    {Control::EditDNSServerIP, 15, 15, InputFilter::Address, u"", FieldEncoding::Text, 0},
    // A longer name would spill into the fields after it.
    {Control::EditDomaneName, 32, 32, InputFilter::None, u"", FieldEncoding::Text, 0},
    {Control::EditSys, 1, 3, InputFilter::Number, u"1", FieldEncoding::Byte, 0},
    {Control::EditObj, 2, 4, InputFilter::Number, u"1", FieldEncoding::Word16, 0xFFFF},
    {Control::ComboBoxProtocol, 1, 0, InputFilter::None, u"", FieldEncoding::Protocol, 0},
    {Control::EditSerNObj, 4, 8, InputFilter::Number, u"00000000", FieldEncoding::Serial, 0},
    {Control::EditTest, 2, 5, InputFilter::Number, u"120", FieldEncoding::Word16, 60},
}};

// The radio button of a flag's pair that is checked when the flag is 0.
constexpr Control FlagOffButton(Control flag)
{
    return flag == Control::RadioButtonDHCP ? Control::RadioButtonStatic : Control::RadioButtonIP;
}

// The field of a control, or nothing.
constexpr const SettingsField *FindSettingsField(Control control)
{
    for (const SettingsField &field : kSettingsFields)
        if (field.control == control)
            return &field;
    return nullptr;
}

// ComboBoxProtocol: item 1 "1. RRD" is code 4, item 2 "2. RPI" code 6, item 3 "3. RPI+" code 7.
// A code the tool does not know selects no item; no item, or item 0 "Протокол", is written as 6.
int ProtocolIndexOfCode(uint8_t code);
uint8_t ProtocolCodeOfIndex(int index);

// The serial number as the edit shows it: the first byte in decimal (at least two digits), the
// other three as two upper-case hex digits each.
QString SerialNumberText(const std::array<uint8_t, 4> &serial);
